// The files that ship, run: this build's 32-bit Setup.exe and Palvex.exe
// through one installation, one school day, an upgrade and the uninstall in
// a fresh prefix, as a person
// meets them (a window manager, keys and clicks through the X server,
// pictures of the screen), and their panels against the pictures of the
// x86_64 twin that every other test drives.
//
// On a 64-bit system the 32-bit programs see the registry's 32-bit view:
// the machine's Run value lands under Wow6432Node, where the session starts
// 32-bit programs' Run values from. Windows XP has one view only.
#include "FileDates.h"
#include "PalvexHarness.h"
#include "ShellLinkReader.h"
#include "XDisplay.h"
#include "ZipRead.h"

#include <gmock/gmock.h>

#include <cstdio>

namespace e2e {
namespace {

using namespace filedates;
using namespace windriver;

#ifndef KEY_WOW64_64KEY
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#endif

const std::string InstallFolder = "C:\\program files\\Palvex\\";
const DWORD SetupTimeoutMs = 120000;
const DWORD ClientTimeoutMs = 60000;

const std::string User = "camille.r";
const std::string Password = "t0urnesol";

std::string ShellFolder(const char* value) {
    return ReadRegString(HKEY_CURRENT_USER, reg::ShellFolders, value).value_or("");
}

bool RunningOn64BitWindows() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::optional<std::string> RunValueIn(REGSAM view) {
    return ReadRegString(HKEY_LOCAL_MACHINE, reg::Run, "BREVALIS", view);
}

const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Palvex";

std::optional<std::string> UninstallValueIn(REGSAM view, const char* name) {
    return ReadRegString(HKEY_LOCAL_MACHINE, UninstallKey, name, view);
}

// Runs a command line as it stands, as "Add or Remove Programs" does.
std::optional<DWORD> RunCommandLine(const std::string& commandLine, DWORD timeoutMs) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup,
                        &info))
        return std::nullopt;
    CloseHandle(info.hThread);
    Process process(UniqueHandle(info.hProcess), info.dwProcessId);
    const auto exit = process.waitForExit(timeoutMs);
    if (!exit) process.terminate();
    return exit;
}

std::optional<std::uint64_t> SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct PayloadFile {
    std::string name;
    std::uint64_t size;
    std::uint32_t dosTime;
};

std::vector<PayloadFile> PayloadFiles() {
    std::vector<PayloadFile> files;
    DirectoryCursor cursor{};
    const std::string archive = UnixToWindowsPath(PAYLOAD_ZIP);
    for (int result = ReadFirstEntry(archive.c_str(), &cursor); result == 0;
         result = ReadNextEntry(&cursor))
        files.push_back({cursor.Name, cursor.Size, cursor.DosDateTime});
    CloseDirectory(&cursor);
    return files;
}

// A picture of the x86_64 build's panels (docs/screens), read through the
// unix side's converter.
std::optional<Picture> X86_64Picture(const std::string& name) {
    const std::string png = std::string(BREVALIS_X86_64_SCREENS) + "/" + name + ".png";
    const std::string ppm =
        EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/reference-" + name + ".ppm";
    const std::string done = UnixToWindowsPath(ppm);
    DeleteFileA(done.c_str());
    RunUnixProgram("Z:\\bin\\sh -c \"/usr/bin/convert " + png + " -depth 8 ppm:" + ppm +
                   ".part && /bin/mv " + ppm + ".part " + ppm + "\"");
    if (!WaitUntil([&] { return FileExists(done); }, 20000)) return std::nullopt;
    return ParsePpm(ReadFileBytes(done).value_or(""));
}

struct Spot {
    const char* what;
    POINT at; // relative to the panel
};

// Where the layout fixes a colour: the background around the panel, the
// panel's face on both sides, the faces of the two buttons.
const Spot LayoutSpots[] = {
    {"background", {-200, -200}},        {"background, right", {PanelWidth + 100, 40}},
    {"panel, left", {20, 150}},          {"panel, right", {450, 110}},
    {"green button face", {80, 176}},    {"rose button, top", {306, 173}},
    {"rose button, bottom", {306, 195}},
};

void ExpectSameAtLayoutSpots(const Picture& ours, const Picture& reference) {
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    for (const Spot& spot : LayoutSpots) {
        SCOPED_TRACE(spot.what);
        const int x = PanelLeft + spot.at.x, y = PanelTop + spot.at.y;
        EXPECT_EQ(ToString(ours.at(x, y)), ToString(reference.at(x, y)));
    }
}

class I686 : public PalvexTest {
  protected:
    void SetUp() override {
        PalvexTest::SetUp();
        // The first program of a session: no taskbar on screen yet.
        showWinesTray_ = false;
        // The installed client has no stand-in beside it until the logon.
        LoadWinesOwnFor("Palvex.exe");
    }

    void TearDown() override {
        PalvexTest::TearDown();
        EndEveryClient();
    }

    // Starts the installed client as the session does, with the stand-in
    // file server beside it.
    void StartInstalled() {
        StartOptions options;
        options.workDir = InstallFolder;
        options.extraEnv = ServerEnvironment();
        palvex_ = &Track(StartProcess(InstallFolder + "Palvex.exe", options));
        form_ = nullptr;
        box_ = nullptr;
    }

    // Waits until the form is up with `focused` focused and the window
    // manager has given it the display's keyboard.
    void WaitForKeyboard(int focused) {
        form_ = WaitForTopLevelWindow(palvex_->id(), "TForm1", ClientTimeoutMs);
        ASSERT_NE(form_, nullptr) << "Palvex showed no TForm1 window";
        const HWND expected = Control(focused);
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == expected; }))
            << "the focus is not where the tab order puts it";
        const unsigned long window = XWindowOf(form_);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(WaitUntil([&] { return XInputFocus() == window; }))
            << "the display's keyboard focus is not on the form";
    }

    // Takes the screen once the panel has painted, the pointer away from the
    // buttons.
    Picture TakeScreen(int panel, const std::string& name) {
        EXPECT_TRUE(WaitUntil([&] { return IsShown(Control(panel)); }));
        EXPECT_TRUE(XDoTool("mousemove 2 2"));
        Pause(700);
        std::optional<Picture> picture = GrabScreen(name);
        EXPECT_TRUE(picture.has_value()) << "no screenshot";
        return picture.value_or(Picture{});
    }
};

TEST_F(I686, InstallActivateLogOnThroughXLogOffUpgradeUninstall) {
    const DWORD testStart = GetTickCount();
    const std::string formerDocuments = ShellFolder("Personal");
    ASSERT_FALSE(formerDocuments.empty());
    MakeFolders(ShellFolder("Start Menu") + "\\Programmes");
    MakeFolders(ShellFolder("Desktop"));
    StartSentinel();

    // 1. Setup.exe auto: every file of its payload in place with its size
    //    and date, the four shortcuts, and active.bat started.
    StartOptions setupOptions;
    setupOptions.args = {"auto"};
    setupOptions.workDir = "C:\\";
    Process& setup = Track(StartProcess(UnixToWindowsPath(SETUP_EXE), setupOptions));
    ASSERT_EQ(setup.waitForExit(SetupTimeoutMs), std::optional<DWORD>(0))
        << "Setup.exe auto did not end with 0";
    std::printf("Setup.exe auto ended after %lu ms\n",
                static_cast<unsigned long>(GetTickCount() - testStart));
    const std::vector<PayloadFile> payload = PayloadFiles();
    ASSERT_EQ(payload.size(), 5u);
    for (const PayloadFile& file : payload) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(SizeOf(InstallFolder + file.name), std::optional<std::uint64_t>(file.size));
        EXPECT_EQ(DosTimeOf(InstallFolder + file.name), std::optional<std::uint32_t>(file.dosTime));
    }
    EXPECT_FALSE(FileExists("C:\\TqSetup.dat"));
    const std::string startMenu = ShellFolder("Start Menu") + "\\Programmes\\Palvex\\";
    const struct {
        std::string link, target;
    } shortcuts[] = {
        {ShellFolder("Desktop") + "\\Brevalis Connexion 2.lnk", InstallFolder + "Palvex.exe"},
        {startMenu + "Brevalis Connexion 2.lnk", InstallFolder + "Palvex.exe"},
        {startMenu + "Brevalis Connexion 2 Activation.lnk", InstallFolder + "active.bat"},
        {startMenu + "Brevalis Connexion 2 D\xE9sactivation.lnk", InstallFolder + "desactive.bat"},
    };
    for (const auto& shortcut : shortcuts) {
        SCOPED_TRACE(shortcut.link);
        const auto stored = LoadShellLink(shortcut.link);
        ASSERT_TRUE(stored.has_value()) << "no shortcut";
        EXPECT_EQ(stored->path, shortcut.target);
        EXPECT_EQ(stored->workingFolder, InstallFolder);
    }

    ASSERT_TRUE(AdoptStartedClient(ClientTimeoutMs)) << "active.bat did not start the client";

    // 2. The installation panel: a click on "INSTALLER" through the X server
    //    registers the client and redirects the documents folder.
    ASSERT_NO_FATAL_FAILURE(WaitForKeyboard(IdCB));
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); })) << "no installation panel";
    ASSERT_TRUE(XClickCentreOf(Control(IdXiButton2)));
    ASSERT_EQ(NextMessage(ClientTimeoutMs), text::InstallationDone);
    EXPECT_TRUE(WaitUntilShowsText(box_, "installed")) << "the box shows no text on its face";
    const std::string run = "\"" + InstallFolder + "Palvex.exe\"";
    EXPECT_EQ(RunValueIn(KEY_WOW64_32KEY), std::optional<std::string>(run));
    if (RunningOn64BitWindows()) {
        EXPECT_EQ(RunValueIn(KEY_WOW64_64KEY), std::nullopt)
            << "a 32-bit program's Run value belongs to the 32-bit view";
    }
    EXPECT_EQ(ReadFileBytes(InstallFolder + "cle.txt"), formerDocuments + "\r\n");
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{"P:\\", "P:\\"}));
    ASSERT_TRUE(XDoTool("key Return"));
    ASSERT_TRUE(WaitForLogoff()) << ::testing::PrintToString(SentinelLines());
    ASSERT_TRUE(Ends(ClientTimeoutMs));

    // 3. The next session: the client comes up with the keyboard, the
    //    person types a name and a password and presses Enter; both shares
    //    are mapped with them.
    CopyFileTo(BuiltFile(BREVALIS_E2E_MPR), InstallFolder + "mpr.dll");
    LoadStandInFor("Palvex.exe");
    StartInstalled();
    ASSERT_NO_FATAL_FAILURE(WaitForKeyboard(IdEdit1));
    ASSERT_TRUE(XDoTool("type --delay 40 " + User));
    ASSERT_TRUE(XDoTool("key Tab"));
    ASSERT_TRUE(XDoTool("type --delay 40 " + Password));
    ASSERT_TRUE(XDoTool("key Return"));
    ASSERT_TRUE(WaitUntil([&] { return !palvex_->running() || HasMessageBox(); }, ClientTimeoutMs));
    ASSERT_FALSE(HasMessageBox()) << "after the logon: " << NextMessage();
    const std::string server = BREVALIS_E2E_SERVER_NAME;
    const std::vector<MprCall> connected = LogonCalls(server, User, Password);
    ASSERT_EQ(MprCalls(), connected);

    // 4. Started again with drive P: present, it cancels both connections
    //    and logs the session off.
    MakeDriveP();
    StartSentinel();
    StartInstalled();
    EXPECT_TRUE(WaitForLogoff(ClientTimeoutMs)) << ::testing::PrintToString(SentinelLines());
    EXPECT_TRUE(Ends(ClientTimeoutMs));
    std::vector<MprCall> all = connected;
    for (const MprCall& call : LogoffCalls())
        all.push_back(call);
    EXPECT_EQ(MprCalls(), all);

    // 5. An upgrade while the client is up: the new files are put in place
    //    all the same, and the entry in "Add or Remove Programs" (the 32-bit
    //    view, where a 32-bit program's entry belongs) names the uninstall.
    RemoveTree(UnixToWindowsPath(EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/drive_p"));
    StartInstalled();
    ASSERT_NO_FATAL_FAILURE(WaitForKeyboard(IdEdit1));
    Process* runningClient = palvex_;
    ASSERT_TRUE(MarkAsOld(InstallFolder + "Palvex.exe"));
    const auto markedTime = DosTimeOf(InstallFolder + "Palvex.exe");
    Process& upgrade = Track(StartProcess(UnixToWindowsPath(SETUP_EXE), setupOptions));
    ASSERT_EQ(upgrade.waitForExit(SetupTimeoutMs), std::optional<DWORD>(0))
        << "Setup.exe auto over a running client did not end with 0";
    for (const PayloadFile& file : payload) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(SizeOf(InstallFolder + file.name), std::optional<std::uint64_t>(file.size));
        if (file.name == "Palvex.exe") {
            EXPECT_EQ(DosTimeOf(InstallFolder + file.name),
                      std::optional<std::uint32_t>(file.dosTime))
                << "the running client was not replaced";
        }
    }
    // The old client kept running, from its copy set aside in the folder.
    EXPECT_TRUE(runningClient->running()) << "the upgrade stopped the running client";
    EXPECT_EQ(DosTimeOf(InstallFolder + "Palvex.exe.ancien1"), markedTime)
        << "the running client was not set aside";
    const auto quiet = UninstallValueIn(KEY_WOW64_32KEY, "QuietUninstallString");
    ASSERT_TRUE(quiet.has_value()) << "no entry in Add or Remove Programs";
    if (RunningOn64BitWindows()) {
        EXPECT_EQ(UninstallValueIn(KEY_WOW64_64KEY, "QuietUninstallString"), std::nullopt);
    }
    // The clients: the one that ran through the upgrade and the one that
    // active.bat started again; the uninstall runs without them.
    WaitUntil([&] { return TopLevelWindows(0, "TForm1").size() >= 2; }, ClientTimeoutMs);
    EndEveryClient();

    // 6. The quiet uninstall string, run as it stands, takes everything away.
    ASSERT_EQ(RunCommandLine(*quiet, SetupTimeoutMs), std::optional<DWORD>(0)) << *quiet;
    // What stays is what the installation did not put there: the stand-in
    // server of the logon, which the log names; and until the restart the
    // uninstall's own copy, which ran from the folder and was set aside in
    // it.
    std::vector<std::string> left;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((InstallFolder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                left.push_back(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("mpr.dll", "Setup.log", "Setup.exe.ancien1"));
    const std::string log = ReadFileBytes(InstallFolder + "Setup.log").value_or("");
    EXPECT_NE(log.find("mpr.dll"), std::string::npos) << log;
    for (const auto& shortcut : shortcuts)
        EXPECT_FALSE(FileExists(shortcut.link)) << shortcut.link;
    EXPECT_EQ(RunValueIn(KEY_WOW64_32KEY), std::nullopt);
    EXPECT_EQ(UninstallValueIn(KEY_WOW64_32KEY, "QuietUninstallString"), std::nullopt);
    EXPECT_EQ(ReadDocumentsFolder(), (DocumentsFolder{formerDocuments, formerDocuments}));

    std::printf("school day took %lu ms\n", static_cast<unsigned long>(GetTickCount() - testStart));
}

// The two panels and a message box over the logon panel, as the 32-bit
// client paints them, against the x86_64 build's pictures.
TEST_F(I686, PanelsPaintAsTheX86_64Build) {
    LoadStandInFor("Palvex.exe");
    StartPalvex();
    ASSERT_NO_FATAL_FAILURE(WaitForKeyboard(IdEdit1));
    const Picture logon = TakeScreen(IdP, "logon");
    const auto logonReference = X86_64Picture("logon");
    ASSERT_TRUE(logonReference.has_value()) << "cannot read the x86_64 picture";
    {
        SCOPED_TRACE("logon panel");
        ExpectSameAtLayoutSpots(logon, *logonReference);
    }

    ASSERT_TRUE(XClickCentreOf(Control(IdXiButton1)));
    EXPECT_EQ(NextMessage(ClientTimeoutMs), text::EnterUserName);
    ASSERT_TRUE(XDoTool("mousemove 2 2"));
    EXPECT_TRUE(WaitUntilShowsText(box_, "message")) << "the box shows no text on its face";
    ASSERT_TRUE(XDoTool("key Return"));
    EXPECT_TRUE(WaitUntil([&] { return !HasMessageBox(); }));
    ASSERT_TRUE(XDoTool("key Escape"));
    EXPECT_TRUE(Ends(ClientTimeoutMs));

    StartPalvex({"ON"});
    ASSERT_NO_FATAL_FAILURE(WaitForKeyboard(IdCB));
    const Picture installation = TakeScreen(IdP2, "installation");
    const auto installationReference = X86_64Picture("installation");
    ASSERT_TRUE(installationReference.has_value()) << "cannot read the x86_64 picture";
    {
        SCOPED_TRACE("installation panel");
        ExpectSameAtLayoutSpots(installation, *installationReference);
    }
    ASSERT_TRUE(XDoTool("key Escape"));
    EXPECT_TRUE(Ends(ClientTimeoutMs));
}

} // namespace
} // namespace e2e
