// One school day of a workstation in one prefix: activation from the
// installation panel, a logon at the next session, the log-off by a second
// start, a session given up with "ANNULER", and the deactivation; and a
// second account on the same workstation.
//
// At logon Windows starts the programs of the Run value in a folder of its
// own choosing, not in the program's folder: those sessions start Palvex in
// the system folder, and it still finds its settings and cle.txt beside
// itself.
#include "PalvexHarness.h"

namespace e2e {
namespace {

using namespace windriver;

// Not the built-in name, so that only the file can have given it.
const std::string Server = "srv-ecole-" BREVALIS_E2E_SERVER_NAME;
const std::string FormerPath = "C:\\users\\eleve\\Mes documents";
const std::string LogonFolder = "C:\\windows\\system32";

class SchoolDay : public PalvexTest {
  protected:
    // The session's start by the Run value.
    void StartAtLogon() { StartPalvex({}, "", LogonFolder); }

    // The installer's activation batch file starts Palvex with "ON" in its
    // own folder, and "INSTALLER" is pressed with the box ticked: its
    // message, the log-off and the end of the program.
    void ActivateWorkstation() {
        StartSentinel();
        StartPalvex({"ON"});
        ASSERT_TRUE(WaitForForm());
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); }));
        ClickControl(IdXiButton2);
        ASSERT_EQ(NextMessage(), text::InstallationDone);
        CloseMessage();
        ASSERT_TRUE(WaitForLogoff());
        ASSERT_TRUE(Ends());
    }

    // A session started by the Run value and given up with `button` ("X"
    // or "ANNULER" of the logon panel).
    void GiveUpAtLogon(int button) {
        StartAtLogon();
        ASSERT_TRUE(WaitForForm());
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(button)); }));
        ClickControl(button);
        EXPECT_EQ(NextMessage(), text::Disconnected);
        CloseMessage();
        EXPECT_TRUE(Ends());
    }
};

TEST_F(SchoolDay, ActivateLogOnLogOffGiveUpDeactivate) {
    WriteDocumentsFolder(FormerPath);
    WriteFileBytes(JoinPath(folder_, "adresse_serveur.txt"), Server);
    WriteFileBytes(JoinPath(folder_, "disques.txt"), "p:\r\nr:\r\n");
    ASSERT_FALSE(FileExists(JoinPath(LogonFolder, "adresse_serveur.txt")));
    ASSERT_FALSE(FileExists(JoinPath(LogonFolder, "cle.txt")));

    ASSERT_NO_FATAL_FAILURE(ActivateWorkstation());
    const auto run = ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS");
    ASSERT_EQ(run, "\"" + PalvexPath() + "\"");
    ASSERT_EQ(ReadFileBytes(CleTxt()), FormerPath + "\r\n");

    // The next session: the Run value starts Palvex without argument.
    StartAtLogon();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
    TypeInto(IdEdit1, "anna");
    TypeInto(IdEdit2, "pw");
    ClickControl(IdXiButton1);
    ASSERT_TRUE(Ends());
    // The stand-in server maps nothing: the drive appears as the real
    // connection would make it.
    MakeDriveP();

    // The desktop shortcut starts Palvex again to leave.
    StartSentinel();
    StartPalvex();
    EXPECT_TRUE(WaitForLogoff());
    EXPECT_TRUE(Ends());

    const std::vector<MprCall> expected = {
        {"WNetAddConnection2A", "p:", "\\\\" + Server + "\\anna", "anna", "pw", "0", "1", ""},
        {"WNetAddConnection2A", "r:", "\\\\" + Server + "\\mes_partages", "anna", "pw", "0", "1",
         ""},
        {"WNetCancelConnection2A", "p:", "0", "1"},
        {"WNetCancelConnection2A", "r:", "0", "1"},
    };
    EXPECT_EQ(MprCalls(), expected);
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));
    RemoveTree(UnixToWindowsPath(EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/drive_p"));
    ASSERT_FALSE(DrivePresent('P'));

    // Another session, given up: "ANNULER" writes the saved path back.
    StartAtLogon();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdXiButton3)); }));
    ClickControl(IdXiButton3);
    EXPECT_EQ(NextMessage(), text::Disconnected);
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
    CloseMessage();
    EXPECT_TRUE(Ends());
    EXPECT_FALSE(FileExists(JoinPath(LogonFolder, "cle.txt"))) << "cle.txt is only read there";

    // The deactivation batch file, run while the drive is gone.
    WriteDocumentsFolder("P:\\");
    StartPalvex({"OFF"});
    EXPECT_EQ(NextMessage(), text::DeactivationDone);
    CloseMessage();
    EXPECT_TRUE(Ends());
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"));
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
}

// Two accounts on one workstation, one after the other in the prefix's
// user registry: a pupil activates it with the folder redirected (cle.txt,
// beside the program, is then one file for the whole machine); a teacher,
// whose folder was never redirected, gives up a session or runs the
// deactivation. The teacher keeps the own folder; the pupil, at the next
// session given up, gets the saved path back.
TEST_F(SchoolDay, AnAccountThatWasNeverRedirectedKeepsItsOwnFolder) {
    const std::string teacherPath = "C:\\users\\prof\\Mes documents";
    WriteDocumentsFolder(FormerPath);
    ASSERT_NO_FATAL_FAILURE(ActivateWorkstation());
    ASSERT_EQ(ReadFileBytes(CleTxt()), FormerPath + "\r\n");
    ASSERT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int button; // 0: the "OFF" mode, no button
    } cases[] = {
        {"teacher: ANNULER at logon", {}, IdXiButton3},
        {"teacher: X at logon", {}, IdSpeedButton1},
        {"teacher: deactivation", {"OFF"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDocumentsFolder(teacherPath);
        if (c.button == 0) {
            StartPalvex(c.args);
            EXPECT_TRUE(Ends());
            EXPECT_FALSE(HasMessageBox()) << "nothing was written back";
        } else {
            ASSERT_NO_FATAL_FAILURE(GiveUpAtLogon(c.button));
        }
        EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{teacherPath, teacherPath}));
    }

    // The pupil's account again, still redirected.
    WriteDocumentsFolder("P:\\");
    ASSERT_NO_FATAL_FAILURE(GiveUpAtLogon(IdXiButton3));
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
    EXPECT_EQ(ReadFileBytes(CleTxt()), FormerPath + "\r\n");
}

} // namespace
} // namespace e2e
