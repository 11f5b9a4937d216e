// One installation and one school day on a fresh workstation, in one prefix
// and through the real programs only: Setup.exe auto, started from a share
// with the school's server name beside it, puts Palvex in place with that
// name, and its activation batch file brings up the installation panel;
// "INSTALLER" registers the client and logs off; the installed client,
// started as the Run value and the desktop shortcut start it, logs a user on
// and off against the stand-in file server, on the school's server; the
// Start Menu deactivation shortcut undoes the activation. And the same
// workstation activated without a visit: Setup.exe activer auto from the
// share leaves nothing running, and the next logon shows the logon panel for
// the school's server.
#include "PalvexHarness.h"
#include "ShellLinkReader.h"

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>

namespace e2e {
namespace {

using namespace windriver;

const std::string InstallFolder = "C:\\program files\\Palvex\\";
const DWORD SetupTimeoutMs = 60000;
const DWORD ClientTimeoutMs = 30000;

const std::string User = "camille.r";
const std::string Password = "t0urnesol";

std::string ShellFolder(const char* value) {
    return ReadRegString(HKEY_CURRENT_USER, reg::ShellFolders, value).value_or("");
}

std::string DesktopLink() {
    return ShellFolder("Desktop") + "\\Brevalis Connexion 2.lnk";
}

std::string StartMenuPalvexFolder() {
    return ShellFolder("Start Menu") + "\\Programmes\\Palvex\\";
}

std::string Unquoted(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Wine keeps its tray window hidden, and the client shows the taskbar; the
// tray would then take the foreground from the client. On Windows it is on
// screen from the start, so it is put there first, without activating it.
void ShowWinesTray() {
    GetDesktopWindow(); // starts Wine's desktop, which owns the tray
    HWND tray = nullptr;
    WaitUntil([&] { return (tray = FindWindowA("Shell_TrayWnd", nullptr)) != nullptr; }, 3000);
    if (tray && !IsWindowVisible(tray)) {
        ShowWindowAsync(tray, SW_SHOWNA);
        WaitUntil([&] { return IsWindowVisible(tray) != FALSE; }, 3000);
    }
}

// A folder of every account, as the shell gives it.
std::string CommonFolder(int csidl) {
    char folder[MAX_PATH + 1] = {};
    return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))
               ? std::string(folder)
               : std::string();
}

// Whether a process of that executable name runs in the prefix.
bool ProcessRuns(const char* exeName) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry))
        if (lstrcmpiA(entry.szExeFile, exeName) == 0) return true;
    return false;
}

// The school's share: Setup.exe with the school's server name beside it.
// Answers Setup.exe's path there.
std::string ShareWithTheSchoolsServer(const std::string& schoolServer) {
    const std::string share =
        UnixToWindowsPath(EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/deploiement");
    MakeFolders(share);
    CopyFileTo(UnixToWindowsPath(SETUP_EXE), share + "\\Setup.exe");
    WriteFileBytes(share + "\\adresse_serveur.txt", "\xEF\xBB\xBF" + schoolServer + "\r\n");
    return share + "\\Setup.exe";
}

class WholeSystem : public PalvexTest {
  protected:
    void SetUp() override {
        PalvexTest::SetUp();
        // The fixture makes every Palvex.exe of the prefix load the stand-in;
        // here the client runs from its installation folder, which has no
        // stand-in until the logon, so it keeps the system's library.
        LoadWinesOwnFor("Palvex.exe");
    }

    void TearDown() override {
        PalvexTest::TearDown();
        EndEveryClient();
    }

    // Starts the installed client the way the session would, with the
    // stand-in file server beside it.
    void StartInstalled(const std::string& program, const std::string& workDir) {
        ShowWinesTray();
        StartOptions options;
        options.workDir = workDir;
        options.extraEnv = ServerEnvironment();
        palvex_ = &Track(StartProcess(program, options));
        form_ = nullptr;
        box_ = nullptr;
    }

    // A pupil's logon on the client's panel: name, password, VALIDER, and
    // the client ends without a message.
    void LogOnThroughThePanel() {
        ASSERT_TRUE(WaitForForm());
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); })) << "no logon panel";
        TypeInto(IdEdit1, User);
        TypeInto(IdEdit2, Password);
        ASSERT_TRUE(WaitUntil([&] { return WindowText(Control(IdEdit2)) == Password; }, 5000));
        ClickControl(IdXiButton1);
        ASSERT_TRUE(
            WaitUntil([&] { return !palvex_->running() || HasMessageBox(); }, ClientTimeoutMs));
        ASSERT_FALSE(HasMessageBox()) << "after the logon: " << NextMessage();
        ASSERT_TRUE(Ends()) << "the client did not end after the logon";
    }
};

TEST_F(WholeSystem, InstallActivateLogOnLogOffDeactivate) {
    const DWORD testStart = GetTickCount();
    const std::string formerDocuments = ShellFolder("Personal");
    ASSERT_FALSE(formerDocuments.empty());
    ASSERT_NE(formerDocuments, "P:\\");
    // What a French Start Menu has and Wine's has not: the shortcuts' folder.
    MakeFolders(ShellFolder("Start Menu") + "\\Programmes");
    MakeFolders(ShellFolder("Desktop"));
    ShowWinesTray();
    StartSentinel();

    // 1. Setup.exe auto, from a share (a folder of the prefix seen through
    //    another drive) with the school's server beside it, installs and its
    //    activation batch file starts the client with "ON". The build's own
    //    server name is the default one.
    const std::string schoolServer = "srv-ecole-jaures";
    const std::string shareSetup = ShareWithTheSchoolsServer(schoolServer);
    StartOptions setupOptions;
    setupOptions.args = {"auto"};
    setupOptions.workDir = "C:\\";
    const DWORD setupStart = GetTickCount();
    Process& setup = Track(StartProcess(shareSetup, setupOptions));
    const auto setupExit = setup.waitForExit(SetupTimeoutMs);
    const DWORD setupMs = GetTickCount() - setupStart;
    ASSERT_EQ(setupExit, std::optional<DWORD>(0)) << "Setup.exe auto did not end with 0";
    std::printf("Setup.exe auto took %lu ms\n", static_cast<unsigned long>(setupMs));
    RecordProperty("setup_auto_ms", static_cast<int>(setupMs));

    ASSERT_EQ(ReadFileBytes(InstallFolder + "adresse_serveur.txt"), schoolServer + "\r\n")
        << "the school's server name was not installed";

    ASSERT_TRUE(AdoptStartedClient(ClientTimeoutMs)) << "active.bat did not start the client";
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); })) << "no installation panel";
    std::printf("installation panel up %lu ms after Setup.exe started\n",
                static_cast<unsigned long>(GetTickCount() - setupStart));
    ASSERT_TRUE(IsChecked(Control(IdCB)));

    // 2. "INSTALLER" with the box ticked registers the installed client,
    //    redirects the documents folder and logs the session off.
    ClickControl(IdXiButton2);
    ASSERT_EQ(NextMessage(), text::InstallationDone);
    const std::string installedPalvex = InstallFolder + "Palvex.exe";
    const auto run = ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS");
    ASSERT_TRUE(run.has_value()) << "no Run value";
    EXPECT_EQ(*run, "\"" + installedPalvex + "\"");
    EXPECT_EQ(ReadFileBytes(InstallFolder + "cle.txt"), formerDocuments + "\r\n");
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));
    CloseMessage();
    ASSERT_TRUE(WaitForLogoff()) << ::testing::PrintToString(SentinelLines());
    ASSERT_TRUE(Ends(ClientTimeoutMs));

    // 3. The next session: the Run value starts the installed client,
    //    without argument, from its folder.
    CopyFileTo(BuiltFile(BREVALIS_E2E_MPR), InstallFolder + "mpr.dll");
    // Windows loads a library beside the program before the system's; Wine
    // prefers its own mpr unless told otherwise, and takes WINEDLLOVERRIDES
    // from its unix environment only, not from the environment a process
    // hands to the program it starts.
    LoadStandInFor("Palvex.exe");
    StartInstalled(Unquoted(*run), InstallFolder);
    ASSERT_NO_FATAL_FAILURE(LogOnThroughThePanel());
    const std::vector<MprCall> connected = LogonCalls(schoolServer, User, Password);
    ASSERT_EQ(MprCalls(), connected);

    // 4. The stand-in maps nothing: the drive appears as the real connection
    //    would make it. The desktop shortcut starts the client again to leave.
    MakeDriveP();
    StartSentinel();
    const auto desktopLink = LoadShellLink(DesktopLink());
    ASSERT_TRUE(desktopLink.has_value()) << "no desktop shortcut";
    EXPECT_EQ(desktopLink->path, installedPalvex);
    EXPECT_EQ(desktopLink->workingFolder, InstallFolder);
    StartInstalled(desktopLink->path, desktopLink->workingFolder);
    EXPECT_TRUE(WaitForLogoff()) << ::testing::PrintToString(SentinelLines());
    EXPECT_TRUE(Ends(ClientTimeoutMs));
    std::vector<MprCall> all = connected;
    for (const MprCall& call : LogoffCalls())
        all.push_back(call);
    EXPECT_EQ(MprCalls(), all);
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));

    // 5. The Start Menu shortcut opens desactive.bat in the installation
    //    folder, while drive P: is gone again.
    RemoveTree(UnixToWindowsPath(EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/drive_p"));
    ASSERT_FALSE(DrivePresent('P'));
    const auto offLink =
        LoadShellLink(StartMenuPalvexFolder() + "Brevalis Connexion 2 D\xE9sactivation.lnk");
    ASSERT_TRUE(offLink.has_value()) << "no deactivation shortcut";
    EXPECT_EQ(offLink->path, InstallFolder + "desactive.bat");
    EXPECT_EQ(offLink->workingFolder, InstallFolder);
    SHELLEXECUTEINFOA open{};
    open.cbSize = sizeof open;
    open.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    open.lpVerb = "open";
    open.lpFile = offLink->path.c_str();
    open.lpDirectory = offLink->workingFolder.c_str();
    open.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExA(&open)) << "cannot open desactive.bat: " << GetLastError();
    std::optional<Process> batch;
    if (open.hProcess) batch.emplace(UniqueHandle(open.hProcess), GetProcessId(open.hProcess));

    std::optional<MessageBoxSeen> done;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (HWND box : TopLevelWindows(0, "#32770"))
                if (IsWindowVisible(box) && WindowText(box) == text::Title) {
                    done = ReadMessageBox(box);
                    return true;
                }
            return false;
        },
        ClientTimeoutMs))
        << "desactive.bat showed no message of the client";
    Adopt(ProcessOf(done->box));
    EXPECT_EQ(NextMessage(), text::DeactivationDone);
    CloseMessage();
    EXPECT_TRUE(Ends(ClientTimeoutMs));
    if (batch) {
        EXPECT_TRUE(batch->waitForExit(ClientTimeoutMs).has_value()) << "the batch runs on";
    }
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS"));
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{formerDocuments, formerDocuments}));
    EXPECT_TRUE(FileExists(InstallFolder + "cle.txt"));

    std::printf("whole road took %lu ms\n", static_cast<unsigned long>(GetTickCount() - testStart));
}

// A startup script's one line, Setup.exe activer auto, from the share: the
// run ends by itself, shows nothing and leaves nothing running; the
// workstation is activated for every account, with the shortcuts in the
// folders of every account; the next logon shows the logon panel, which
// logs on to the school's server.
TEST_F(WholeSystem, ActivateAutoFromAShareLeavesTheLogonPanelForTheNextLogon) {
    const std::string commonDesktop = CommonFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    const std::string commonStartMenu = CommonFolder(CSIDL_COMMON_STARTMENU);
    ASSERT_FALSE(commonDesktop.empty());
    ASSERT_FALSE(commonStartMenu.empty());
    // What a French Start Menu has and Wine's has not.
    MakeFolders(commonStartMenu + "\\Programmes");
    MakeFolders(commonDesktop);
    MakeFolders(ShellFolder("Start Menu") + "\\Programmes");
    const std::string formerDocuments = ShellFolder("Personal");

    const std::string schoolServer = "srv-ecole-jaures";
    StartOptions setupOptions;
    setupOptions.args = {"activer", "auto"};
    setupOptions.workDir = "C:\\";
    const DWORD setupStart = GetTickCount();
    Process& setup = Track(StartProcess(ShareWithTheSchoolsServer(schoolServer), setupOptions));
    bool shown = true;
    const auto setupExit = WaitForExitWatchingWindows(setup, SetupTimeoutMs, &shown);
    std::printf("Setup.exe activer auto took %lu ms\n",
                static_cast<unsigned long>(GetTickCount() - setupStart));
    ASSERT_EQ(setupExit, std::optional<DWORD>(0)) << "Setup.exe activer auto did not end with 0";
    EXPECT_FALSE(shown) << "Setup.exe activer auto showed a window";
    EXPECT_FALSE(ProcessRuns("Palvex.exe")) << "a client runs";
    EXPECT_TRUE(TopLevelWindows(0, "TForm1").empty()) << "a client window is up";

    const std::string installedPalvex = InstallFolder + "Palvex.exe";
    const auto run = ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS");
    ASSERT_TRUE(run.has_value()) << "no Run value";
    EXPECT_EQ(*run, "\"" + installedPalvex + "\"");
    const std::string log = ReadFileBytes(InstallFolder + "Setup.log").value_or("");
    EXPECT_NE(log.find("Poste activ\xE9 : HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run "
                       "BREVALIS = \"" +
                       installedPalvex + "\"\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("active.bat lanc"), std::string::npos) << log;
    // The documents folder is one account's choice, made on the panel.
    EXPECT_EQ(ShellFolder("Personal"), formerDocuments);
    EXPECT_FALSE(FileExists(InstallFolder + "cle.txt"));

    const std::string programmes = "\\Programmes\\Palvex\\";
    const struct {
        std::string link;
        std::string userLink;
        std::string target;
    } shortcuts[] = {
        {commonDesktop + "\\Brevalis Connexion 2.lnk", DesktopLink(), installedPalvex},
        {commonStartMenu + programmes + "Brevalis Connexion 2.lnk",
         StartMenuPalvexFolder() + "Brevalis Connexion 2.lnk", installedPalvex},
        {commonStartMenu + programmes + "Brevalis Connexion 2 Activation.lnk",
         StartMenuPalvexFolder() + "Brevalis Connexion 2 Activation.lnk",
         InstallFolder + "active.bat"},
        {commonStartMenu + programmes + "Brevalis Connexion 2 D\xE9sactivation.lnk",
         StartMenuPalvexFolder() + "Brevalis Connexion 2 D\xE9sactivation.lnk",
         InstallFolder + "desactive.bat"},
    };
    for (const auto& shortcut : shortcuts) {
        SCOPED_TRACE(shortcut.link);
        const auto stored = LoadShellLink(shortcut.link);
        ASSERT_TRUE(stored.has_value()) << "missing";
        EXPECT_EQ(stored->path, shortcut.target);
        EXPECT_EQ(stored->workingFolder, InstallFolder);
        EXPECT_FALSE(FileExists(shortcut.userLink)) << "also in the user's folders";
    }

    // The next logon: the Run value starts the client, without argument, in
    // a folder of Windows' choosing.
    CopyFileTo(BuiltFile(BREVALIS_E2E_MPR), InstallFolder + "mpr.dll");
    LoadStandInFor("Palvex.exe");
    StartInstalled(Unquoted(*run), "C:\\windows\\");
    ASSERT_NO_FATAL_FAILURE(LogOnThroughThePanel());
    EXPECT_EQ(MprCalls(), LogonCalls(schoolServer, User, Password));
}

} // namespace
} // namespace e2e
