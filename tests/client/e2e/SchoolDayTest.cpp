// One school day of a workstation in one prefix: activation from the
// installation panel, a logon at the next session, the log-off by a second
// start, and the deactivation.
#include "PalvexHarness.h"

namespace e2e {
namespace {

using namespace windriver;

const std::string Server = BREVALIS_E2E_SERVER_NAME;
const std::string FormerPath = "C:\\users\\eleve\\Mes documents";

class SchoolDay : public PalvexTest {};

TEST_F(SchoolDay, ActivateLogOnLogOffDeactivate) {
    WriteDocumentsFolder(FormerPath);

    // The installer's activation batch file starts Palvex with "ON".
    StartSentinel();
    StartPalvex({"ON"});
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); }));
    ClickControl(IdXiButton2);
    ASSERT_EQ(NextMessage(), text::InstallationDone);
    CloseMessage();
    ASSERT_TRUE(WaitForLogoff());
    ASSERT_TRUE(Ends());
    const auto run = ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS");
    ASSERT_EQ(run, "\"" + PalvexPath() + "\"");

    // The next session: the Run value starts Palvex without argument.
    StartPalvex();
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
        {"WNetAddConnection2A", "q:", "\\\\" + Server + "\\mes_partages", "anna", "pw", "0", "1",
         ""},
        {"WNetCancelConnection2A", "p:", "0", "1"},
        {"WNetCancelConnection2A", "q:", "0", "1"},
    };
    EXPECT_EQ(MprCalls(), expected);
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));

    // The deactivation batch file, run while the drive is gone again.
    RemoveTree(UnixToWindowsPath(EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/drive_p"));
    ASSERT_FALSE(DrivePresent('P'));
    StartPalvex({"OFF"});
    EXPECT_EQ(NextMessage(), text::DeactivationDone);
    CloseMessage();
    EXPECT_TRUE(Ends());
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"));
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{FormerPath, FormerPath}));
}

} // namespace
} // namespace e2e
