// Activation of a workstation and the restore of the documents folder, end
// to end: what "INSTALLER", "OFF", "X" and "ANNULER" leave in the prefix's
// registry and in cle.txt, the messages they show, and the log-off.
#include "PalvexHarness.h"

namespace e2e {
namespace {

using namespace windriver;

// A former documents path with a Windows-1252 letter in it.
const std::string FormerPath = "C:\\users\\\xE9l\xE8ve\\Mes documents";

// Each test starts with the documents folder at FormerPath and no Run value, so whatever differs
// afterwards was done by the test or by Palvex.
class Activation : public PalvexTest {
  protected:
    void SetUp() override {
        PalvexTest::SetUp();
        WriteDocumentsFolder(FormerPath);
        // A value left by an earlier run would let a registration check pass although Palvex wrote
        // nothing.
        DeleteRegValue(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS");
    }

    // The argument "ON" brings up the installation panel instead of the logon panel. A failed
    // ASSERT leaves only this helper, not the calling test.
    void StartAtInstallationPanel() {
        StartPalvex({"ON"});
        ASSERT_TRUE(WaitForForm());
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); }));
    }

    // The Run value holds the path in quotes, so that a folder name with a space does not split
    // the command line.
    std::string QuotedPalvexPath() const { return "\"" + PalvexPath() + "\""; }
};

// The sentinel starts first, because it can only record a log-off that happens while it runs.
// Registry and cle.txt are read while the message is still open; the log-off is awaited only after
// it is closed.
TEST_F(Activation, InstallerRegistersRedirectsAndLogsOff) {
    StartSentinel();
    StartAtInstallationPanel();
    ASSERT_TRUE(IsChecked(Control(IdCB)));
    ClickControl(IdXiButton2);
    EXPECT_EQ(NextMessage(), text::InstallationDone);
    // Nothing is announced before it is done.
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"), QuotedPalvexPath());
    // Compared byte for byte: the accented letters stay single Windows-1252 bytes, and the path
    // ends with CR LF.
    EXPECT_EQ(ReadFileBytes(CleTxt()), FormerPath + "\r\n");
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));
    CloseMessage();
    EXPECT_TRUE(WaitForLogoff()) << ::testing::PrintToString(SentinelLines());
    EXPECT_TRUE(Ends());
}

TEST_F(Activation, InstallerWithoutTheBoxTickedOnlyRegisters) {
    StartSentinel();
    StartAtInstallationPanel();
    ClickControl(IdCB);
    // INSTALLER is pressed only once the box reads unticked; an earlier press could still take the
    // redirecting path.
    ASSERT_TRUE(WaitUntil([&] { return !IsChecked(Control(IdCB)); }, 3000));
    ClickControl(IdXiButton2);
    EXPECT_EQ(NextMessage(), text::InstallationDone);
    CloseMessage();
    EXPECT_TRUE(WaitForLogoff());
    EXPECT_TRUE(Ends());
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"), QuotedPalvexPath());
    // Without a redirection there is no former path to keep, so the file must not appear at all.
    EXPECT_FALSE(FileExists(CleTxt()));
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
}

// Sets up by hand what an installation leaves behind (Run value, folder on P:\, saved path), so
// this test does not depend on INSTALLER working.
TEST_F(Activation, OffRemovesTheRegistrationAndRestoresTheSavedPath) {
    WriteRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS", QuotedPalvexPath());
    WriteDocumentsFolder("P:\\");
    WriteFileBytes(CleTxt(), FormerPath + "\r\n");
    StartPalvex({"OFF"});
    EXPECT_EQ(NextMessage(), text::DeactivationDone);
    CloseMessage();
    EXPECT_TRUE(Ends());
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"));
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
    EXPECT_TRUE(FileExists(CleTxt())) << "cle.txt stays after a restore";
}

// The lower-case argument must work like "OFF". With no cle.txt there is nothing to restore, so
// Palvex has to end without a message to close.
TEST_F(Activation, OffWithoutSavedPathOnlyRemovesTheRegistration) {
    WriteRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS", QuotedPalvexPath());
    StartPalvex({"off"});
    EXPECT_TRUE(Ends());
    EXPECT_FALSE(HasMessageBox());
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"));
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
}

// Four ways out, one expected result. No argument leads to the logon panel, "ON" to the
// installation panel, and each round waits for its own button.
TEST_F(Activation, CancelButtonsOfBothPanelsRestoreAndEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int button;
    } cases[] = {
        {"X of the logon panel", {}, IdSpeedButton1},
        {"ANNULER of the logon panel", {}, IdXiButton3},
        {"X of the installation panel", {"ON"}, IdSpeedButton2},
        {"ANNULER of the installation panel", {"ON"}, IdXiButton4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in every round: the round before has already restored FormerPath, and a button
        // that restored nothing would then pass.
        WriteDocumentsFolder("P:\\");
        WriteFileBytes(CleTxt(), FormerPath + "\r\n");
        StartPalvex(c.args);
        ASSERT_TRUE(WaitForForm());
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(c.button)); }));
        ClickControl(c.button);
        EXPECT_EQ(NextMessage(), text::Disconnected);
        // Read before the message is closed, so the folder must be back by the time the user is
        // told.
        EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
        CloseMessage();
        EXPECT_TRUE(Ends());
    }
    // The log lies in the test's folder, which is emptied only in SetUp, so this one check covers
    // all four rounds.
    EXPECT_TRUE(MprCalls().empty()) << "cancelling disconnects nothing";
}

// The message is the same as with a saved path, but the folder keeps its value and no cle.txt is
// created.
TEST_F(Activation, CancelWithoutSavedPathChangesNothing) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
    ClickControl(IdXiButton3);
    EXPECT_EQ(NextMessage(), text::Disconnected);
    CloseMessage();
    EXPECT_TRUE(Ends());
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
    EXPECT_FALSE(FileExists(CleTxt()));
}

TEST_F(Activation, UnwritableCleTxtIsReportedAndStopsTheInstallation) {
    // A folder of that name makes opening the file for writing fail.
    MakeFolders(CleTxt()); // a folder in the way of the file
    StartSentinel();
    StartAtInstallationPanel();
    ClickControl(IdXiButton2);
    const std::string message = NextMessage();
    // The wording is left open: any message passes that is neither empty nor the one for success.
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message, text::InstallationDone);
    CloseMessage();
    // What was done before the failure stays done; nothing after it happens.
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"), QuotedPalvexPath());
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
    // No log-off is expected, so this wait runs its full length; hence one second instead of the
    // default.
    EXPECT_FALSE(WaitForLogoff(1000));
    EXPECT_TRUE(palvex_->running());
    EXPECT_TRUE(IsShown(Control(IdP2)));
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(Ends());
}

TEST_F(Activation, TaskManagerPolicyOfAnAdministratorSurvivesActivationAndClose) {
    // Set before Palvex starts, so an unlock step that deleted the value, or a lock step that
    // replaced it with another, shows up in the final comparison.
    WriteRegString(HKEY_CURRENT_USER, reg::Policies, "DisableTaskMgr", "1");
    StartPalvex({"ON"});
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); }));
    // The close command runs the window's close handling, which unlocks the
    // desktop as well: both lock steps have run once Palvex has ended.
    PostMessageA(form_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ends());
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, reg::Policies, "DisableTaskMgr"),
              std::optional<std::string>("1"));
}

// The second INSTALLER finds the folder already on P:\. Saving that would overwrite the only
// record of the former path, so cle.txt must still hold FormerPath after round two, and OFF must
// restore it.
TEST_F(Activation, TwoActivationsAndADeactivationGiveTheFormerPathBack) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first INSTALLER" : "second INSTALLER");
        StartSentinel();
        StartAtInstallationPanel();
        ASSERT_TRUE(IsChecked(Control(IdCB)));
        ClickControl(IdXiButton2);
        EXPECT_EQ(NextMessage(), text::InstallationDone);
        CloseMessage();
        EXPECT_TRUE(WaitForLogoff());
        ASSERT_TRUE(Ends());
        EXPECT_EQ(ReadFileBytes(CleTxt()), FormerPath + "\r\n");
        EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));
    }
    StartPalvex({"OFF"});
    EXPECT_EQ(NextMessage(), text::DeactivationDone);
    CloseMessage();
    EXPECT_TRUE(Ends());
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
    EXPECT_EQ(ReadFileBytes(CleTxt()), FormerPath + "\r\n");
}

// A cle.txt with nothing but a line end holds an empty path. Both ways of restoring must treat it
// like a missing file.
TEST_F(Activation, AnEmptySavedPathIsNoSavedPath) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int button; // 0: the "OFF" mode, no button
    } cases[] = {
        {"OFF", {"OFF"}, 0},
        {"ANNULER of the logon panel", {}, IdXiButton3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDocumentsFolder("P:\\");
        WriteFileBytes(CleTxt(), "\r\n");
        StartPalvex(c.args);
        if (c.button == 0) {
            // Ending unaided is part of the check: nobody closes a message in this branch.
            EXPECT_TRUE(Ends());
            EXPECT_FALSE(HasMessageBox()) << "no \"D\xE9sactivation termin\xE9"
                                             "e.\" without a path";
        } else {
            ASSERT_TRUE(WaitForForm());
            ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(c.button)); }));
            ClickControl(c.button);
            EXPECT_EQ(NextMessage(), text::Disconnected);
            CloseMessage();
            EXPECT_TRUE(Ends());
        }
        EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));
    }
}

} // namespace
} // namespace e2e
