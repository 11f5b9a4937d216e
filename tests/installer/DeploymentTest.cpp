// Setup.exe deployed as an administrator deploys it, under Wine, each test in
// a fresh prefix: copied to a share (a drive S: of the prefix, whose folder
// is one of the test's) with the school's settings files beside it and
// started from there with "auto", on a fresh workstation and over an
// installation; files that fail their check, which stop the run before
// anything changes; the installation's own copy, which takes no settings
// from its folder; two runs started at once, which take turns; and the
// activation without a visit ("activer auto"), over a plain installation,
// after a deactivation, and undone by the uninstall.
#include "SetupHarness.h"
#include "ShellLinkReader.h"
#include "WinDriver.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace setupharness;
using namespace windriver;

namespace {

const char RemovedLog[] = "C:\\windows\\Palvex-Setup.log";
const char TurnLock[] = "C:\\windows\\Palvex-Setup.lock";
const char Share[] = "S:\\deploiement\\";

const char ServerFile[] = "adresse_serveur.txt";
const char DrivesFile[] = "disques.txt";

// What the workstation had before an upgrade.
const char WorkstationServer[] = "srv-ancien\r\n";
const char WorkstationDrives[] = "k:\r\nl:\r\n";

std::string ArchiveCopyOf(const std::string& name) {
    if (name == ServerFile)
        return ReadFileBytes(UnixToWindowsPath(PAYLOAD_SERVER_FILE)).value_or("?");
    return ReadFileBytes(UnixToWindowsPath(std::string(PAYLOAD_SOURCE_DIR) + "/" + name))
        .value_or("?");
}

std::string Without(const std::string& mark, const std::string& bytes) {
    return bytes.compare(0, mark.size(), mark) == 0 ? bytes.substr(mark.size()) : bytes;
}

// Drive S: of the prefix, a folder of the test's as a mapped share is a
// folder of the server's. Wine finds drives by the links of the prefix's
// dosdevices folder, which a unix program makes.
bool MapShareDrive() {
    if (FolderExists("S:\\")) return true;
    const std::string prefix = EnvironmentValue("BREVALIS_WINEPREFIX_UNIX");
    MakeFolders(UnixToWindowsPath(prefix + "/partage"));
    RunUnixProgram("Z:\\bin\\ln -s " + prefix + "/partage " + prefix + "/dosdevices/s:");
    return WaitUntil([] { return FolderExists("S:\\"); }, 30000);
}

// Setup.exe copied to the share with the given files beside it (name and
// bytes); answers the copy's path.
std::string SetupOnShare(const std::map<std::string, std::string>& beside) {
    EXPECT_TRUE(MapShareDrive()) << "no drive S:";
    MakeFolders(Share);
    const std::string setup = std::string(Share) + "Setup.exe";
    CopyFileTo(UnixToWindowsPath(SETUP_EXE), setup);
    for (const auto& [name, bytes] : beside)
        WriteFileBytes(Share + name, bytes);
    return setup;
}

StartOptions AutoOptions() {
    StartOptions options;
    options.args = {"auto"};
    options.workDir = "C:\\";
    return options;
}

// The run's exit code (-1 on time-out).
long RunAuto(const std::string& program) {
    Process setup = StartProcess(program, AutoOptions());
    const auto code = setup.waitForExit(SetupTimeoutMs);
    return code ? long(*code) : -1;
}

// The batch interpreter keeps active.bat open while the client it started
// runs; it lets go of it once the client has ended.
void EndTheClientActiveBatStarted() {
    WaitForTopLevelWindow(0, "TForm1", 20000);
    EndEveryClient();
    WaitUntil(
        [] {
            HANDLE file = CreateFileA(Installed("active.bat").c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
            CloseHandle(file);
            return true;
        },
        20000);
}

// A working installation from the build's own Setup.exe, with the
// workstation's own settings.
void InstallWithWorkstationSettings() {
    ASSERT_EQ(RunAuto(UnixToWindowsPath(SETUP_EXE)), ExitComplete);
    EndTheClientActiveBatStarted();
    WriteFileBytes(Installed(ServerFile), WorkstationServer);
    WriteFileBytes(Installed(DrivesFile), WorkstationDrives);
}

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Deployment : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeFolders(ShellFolder("Desktop"));
        // What a French Start Menu has, so that a complete run ends with 0.
        MakeFolders(ShellFolder("Start Menu") + "\\Programmes");
    }
    void TearDown() override { EndEveryClient(); }
};

// ---- Settings given beside Setup.exe ------------------------------------------

struct GivenRow {
    const char* Name;
    bool Upgrade;       // over an installation with the workstation's own settings
    const char* Server; // adresse_serveur.txt beside Setup.exe, or none
    const char* Drives; // disques.txt beside Setup.exe, or none
};

const GivenRow GivenRows[] = {
    {"FirstInstallationWithTheServer", false, "\xEF\xBB\xBFsrv-ecole-jaures\r\n", nullptr},
    {"FirstInstallationWithTheDrives", false, nullptr, "h:\r\nm:\r\n"},
    {"FirstInstallationWithoutSettings", false, nullptr, nullptr},
    {"UpgradeWithTheServer", true, "10.20.30.40  \r\n", nullptr},
    {"UpgradeWithTheDrives", true, nullptr, "\xEF\xBB\xBFH:\nM:\n"},
    {"UpgradeWithBoth", true, "srv-ecole-jaures.academie.fr", "r:\r\nt:\r\n"},
    {"UpgradeWithoutSettings", true, nullptr, nullptr},
};

void PrintTo(const GivenRow& row, std::ostream* out) {
    *out << row.Name;
}

class GivenSettings : public Deployment, public ::testing::WithParamInterface<GivenRow> {};

// A given file is installed less its byte-order mark, in place of the
// archive's copy on a fresh workstation and of the workstation's own on an
// upgrade; without one, those stay. The log says which.
TEST_P(GivenSettings, ReplaceTheArchivesAndTheWorkstationsOwn) {
    const GivenRow& row = GetParam();
    if (row.Upgrade) InstallWithWorkstationSettings();
    std::map<std::string, std::string> beside;
    if (row.Server) beside[ServerFile] = row.Server;
    if (row.Drives) beside[DrivesFile] = row.Drives;
    const std::string setup = SetupOnShare(beside);

    ASSERT_EQ(RunAuto(setup), ExitComplete);
    EXPECT_EQ(ReadFileBytes(Installed("Palvex.exe")), ReadFileBytes(UnixToWindowsPath(PALVEX_EXE)));
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    for (const char* name : {ServerFile, DrivesFile}) {
        SCOPED_TRACE(name);
        const auto given = beside.find(name);
        const std::string expected = given != beside.end() ? Without("\xEF\xBB\xBF", given->second)
                                     : !row.Upgrade        ? ArchiveCopyOf(name)
                                     : name == std::string(ServerFile) ? WorkstationServer
                                                                       : WorkstationDrives;
        EXPECT_EQ(ReadFileBytes(Installed(name)), std::optional<std::string>(expected));
        const std::string line =
            given != beside.end() ? "R\xE9glage fourni install\xE9 : " + std::string(name) +
                                        " (depuis " + Share + name + ")"
            : row.Upgrade ? "R\xE9glage du poste conserv\xE9 : " + std::string(name)
                          : "Fichier install\xE9 : " + std::string(name);
        EXPECT_TRUE(Holds(log, line)) << line << "\nnot in\n" << log;
    }
    EXPECT_TRUE(Holds(log, "Fin, code de sortie 0\r\n")) << log;
    EXPECT_FALSE(FileExists(TempArchive));
}

INSTANTIATE_TEST_SUITE_P(Table, GivenSettings, ::testing::ValuesIn(GivenRows),
                         [](const ::testing::TestParamInfo<GivenRow>& info) {
                             return std::string(info.param.Name);
                         });

// ---- Files that fail their check ------------------------------------------------

struct RefusedRow {
    const char* Name;
    bool Upgrade;
    const char* Server;
    const char* Drives;
    const char* Refused; // the file the log names
};

const RefusedRow RefusedRows[] = {
    {"AServerLineWithABlank", false, "srv ecole\r\n", "h:\r\nm:\r\n", ServerFile},
    {"AnEmptyServerFile", false, "", nullptr, ServerFile},
    {"TheWindowsDrive", false, nullptr, "c:\r\nq:\r\n", DrivesFile},
    {"TwiceTheSameDriveOnAnUpgrade", true, "srv-ecole-jaures\r\n", "p:\r\nP:\r\n", DrivesFile},
};

void PrintTo(const RefusedRow& row, std::ostream* out) {
    *out << row.Name;
}

class RefusedSettings : public Deployment, public ::testing::WithParamInterface<RefusedRow> {};

// Nothing is installed, not even the folder, nor the other file; no window
// comes up; the log in the Windows folder names the file and the rule.
TEST_P(RefusedSettings, StopTheRunBeforeAnythingChanges) {
    const RefusedRow& row = GetParam();
    std::map<std::string, std::optional<std::string>> before;
    if (row.Upgrade) {
        InstallWithWorkstationSettings();
        for (const char* name : {"Palvex.exe", "Setup.exe", "Setup.log", ServerFile, DrivesFile})
            before[name] = ReadFileBytes(Installed(name));
    }
    std::map<std::string, std::string> beside;
    if (row.Server) beside[ServerFile] = row.Server;
    if (row.Drives) beside[DrivesFile] = row.Drives;
    const std::string setup = SetupOnShare(beside);

    Process run = StartProcess(setup, AutoOptions());
    bool shown = true;
    EXPECT_EQ(WaitWatchingForWindows(run, &shown), ExitStopped);
    EXPECT_FALSE(shown) << "an \"auto\" run showed a window";
    if (row.Upgrade) {
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(ReadFileBytes(Installed(name)), bytes) << name << " changed";
    } else {
        EXPECT_FALSE(FolderExists(InstallFolder));
    }
    EXPECT_FALSE(FileExists(TempArchive));
    const std::string log = ReadFileBytes(RemovedLog).value_or("");
    const std::string named =
        "Arr\xEAt : Le fichier " + std::string(Share) + row.Refused + " n'est pas valable : ";
    EXPECT_TRUE(Holds(log, named)) << log;
    EXPECT_TRUE(Holds(log, "Fin, code de sortie 1\r\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSettings, ::testing::ValuesIn(RefusedRows),
                         [](const ::testing::TestParamInfo<RefusedRow>& info) {
                             return std::string(info.param.Name);
                         });

// Asked, the refusal is an error box, before the confirmation.
TEST_F(Deployment, ARefusedFileIsAFrenchErrorBoxWhenAPersonRunsSetup) {
    const std::string setup = SetupOnShare({{ServerFile, "\\\\srv-ecole\r\n"}});
    StartOptions options;
    options.workDir = "C:\\";
    Process run = StartProcess(setup, options);
    const auto box = WaitForMessageBox(run.id(), 30000);
    ASSERT_TRUE(box.has_value()) << "no error box";
    EXPECT_EQ(box->caption, "Setup");
    EXPECT_EQ(box->text.rfind("Le fichier S:\\deploiement\\adresse_serveur.txt n'est pas valable : "
                              "sa premi\xE8re ligne doit \xEAtre le nom du serveur",
                              0),
              0u)
        << box->text;
    EXPECT_TRUE(Holds(box->text, "\nRien n'a \xE9t\xE9 modifi\xE9 sur ce poste.")) << box->text;
    CloseMessageBox(box->box);
    EXPECT_EQ(run.waitForExit(SetupTimeoutMs), std::optional<DWORD>(ExitStopped));
    EXPECT_FALSE(FolderExists(InstallFolder));
}

// The uninstall copy runs from the installation folder, beside the
// workstation's own settings: they are not given, whatever they hold.
TEST_F(Deployment, TheInstallationsOwnCopyTakesNoSettingsFromItsFolder) {
    InstallWithWorkstationSettings();
    const std::string ownDrives = "p: \r\nq:\r\n"; // a blank the check would refuse
    WriteFileBytes(Installed(DrivesFile), ownDrives);
    StartOptions options = AutoOptions();
    options.workDir = InstallFolder;
    Process setup = StartProcess(Installed("Setup.exe"), options);
    EXPECT_EQ(setup.waitForExit(SetupTimeoutMs), std::optional<DWORD>(ExitComplete));
    EXPECT_EQ(ReadFileBytes(Installed(DrivesFile)), std::optional<std::string>(ownDrives));
    EXPECT_EQ(ReadFileBytes(Installed(ServerFile)), std::optional<std::string>(WorkstationServer));
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    EXPECT_FALSE(Holds(log, "R\xE9glage fourni")) << log;
}

// ---- One run at a time ------------------------------------------------------------

// The lines of the log from the first that holds `from`, one string each.
std::vector<std::string> LinesFrom(const std::string& log, const std::string& from) {
    std::vector<std::string> lines;
    std::size_t at = log.find(from);
    if (at == std::string::npos) return lines;
    at = log.rfind('\n', at);
    at = at == std::string::npos ? 0 : at + 1;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
}

// The turn as a run of Setup holds it: a lock file in the Windows folder
// that exists only while a run holds it open, with no sharing, so that any
// other open of it, whatever it shares, meets a sharing violation. Limited
// accounts cannot create a file there first (Wine runs every program as an
// administrator, so the test cannot be such an account).
void ExpectTheTurnRefusesEveryOtherOpen() {
    DWORD error = 0;
    const bool seen = WaitUntil(
        [&] {
            HANDLE lock = CreateFileA(TurnLock, GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            error = lock == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
            return error == 0 || error == ERROR_SHARING_VIOLATION;
        },
        SetupTimeoutMs);
    ASSERT_TRUE(seen) << "no run of Setup held the turn";
    EXPECT_EQ(error, DWORD(ERROR_SHARING_VIOLATION)) << "the lock file opened beside its holder";
}

// Two "Setup.exe auto" started at the same moment (a startup script and a
// logon script): one installs, then the other, and both end with 0.
TEST_F(Deployment, TwoRunsStartedTogetherTakeTurnsAndBothEndWithZero) {
    const std::string setup = SetupOnShare({{ServerFile, "srv-ecole-jaures\r\n"}});
    const DWORD start = GetTickCount();
    Process first = StartProcess(setup, AutoOptions());
    Process second = StartProcess(UnixToWindowsPath(SETUP_EXE), AutoOptions());
    ExpectTheTurnRefusesEveryOtherOpen();
    const auto firstCode = first.waitForExit(SetupTimeoutMs);
    const auto secondCode = second.waitForExit(SetupTimeoutMs);
    const DWORD elapsed = GetTickCount() - start;
    std::printf("two runs took %lu ms\n", static_cast<unsigned long>(elapsed));
    EXPECT_EQ(firstCode, std::optional<DWORD>(ExitComplete));
    EXPECT_EQ(secondCode, std::optional<DWORD>(ExitComplete));
    EXPECT_LT(elapsed, SetupTimeoutMs);

    // One complete installation: every file, the given server, no archive
    // left on the root.
    EXPECT_EQ(ReadFileBytes(Installed("Palvex.exe")), ReadFileBytes(UnixToWindowsPath(PALVEX_EXE)));
    EXPECT_EQ(ReadFileBytes(Installed(ServerFile)),
              std::optional<std::string>("srv-ecole-jaures\r\n"));
    for (const char* name : {"active.bat", "desactive.bat", DrivesFile, "Setup.exe"})
        EXPECT_TRUE(FileExists(Installed(name))) << name;
    EXPECT_FALSE(FileExists(TempArchive));
    // The runs' lines follow each other: each run's end comes before the
    // next run's start.
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    int runs = 0;
    bool running = false;
    for (const std::string& line : LinesFrom(log, "Installation de")) {
        if (Holds(line, "Installation de Brevalis Connexion")) {
            EXPECT_FALSE(running) << "two runs at once:\n" << log;
            running = true;
            ++runs;
        }
        if (Holds(line, "Fin, code de sortie")) {
            EXPECT_TRUE(Holds(line, "Fin, code de sortie 0")) << log;
            running = false;
        }
    }
    EXPECT_EQ(runs, 2) << log;
    EXPECT_FALSE(running) << log;
}

// ---- Activation without a visit ------------------------------------------------
// Wine runs every test as an ordinary user on a visible window station and
// the input desktop: where nobody can answer is the rules' native table.

const char RunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A folder of every account, as the shell gives it.
std::string CommonFolder(int csidl) {
    char folder[MAX_PATH + 1] = {};
    return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))
               ? std::string(folder)
               : std::string();
}

struct ClientLink {
    std::string Link;   // the .lnk file
    std::string Target; // what it starts
};

// The four shortcuts in a desktop and a Start Menu folder.
std::vector<ClientLink> ClientLinks(const std::string& desktop, const std::string& startMenu) {
    const std::string palvex = startMenu + "\\Programmes\\Palvex\\";
    return {{desktop + "\\Brevalis Connexion 2.lnk", Installed("Palvex.exe")},
            {palvex + "Brevalis Connexion 2.lnk", Installed("Palvex.exe")},
            {palvex + "Brevalis Connexion 2 Activation.lnk", Installed("active.bat")},
            {palvex + "Brevalis Connexion 2 D\xE9sactivation.lnk", Installed("desactive.bat")}};
}

std::vector<ClientLink> EveryAccountsLinks() {
    return ClientLinks(CommonFolder(CSIDL_COMMON_DESKTOPDIRECTORY),
                       CommonFolder(CSIDL_COMMON_STARTMENU));
}

std::vector<ClientLink> UsersLinks() {
    return ClientLinks(ShellFolder("Desktop"), ShellFolder("Start Menu"));
}

void ExpectLinks(const std::vector<ClientLink>& links) {
    for (const ClientLink& l : links) {
        const auto stored = LoadShellLink(l.Link);
        EXPECT_TRUE(stored.has_value()) << "missing: " << l.Link;
        if (!stored) continue;
        EXPECT_EQ(stored->path, l.Target) << l.Link;
        EXPECT_EQ(stored->workingFolder, InstallFolder) << l.Link;
    }
}

void ExpectNoLinks(const std::vector<ClientLink>& links) {
    for (const ClientLink& l : links)
        EXPECT_FALSE(FileExists(l.Link)) << "still there: " << l.Link;
}

std::string RunValue() {
    return ReadRegString(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS").value_or("(none)");
}

std::string OurRunValue() {
    return "\"" + Installed("Palvex.exe") + "\"";
}

// What the log holds from the start of its last run on.
std::string LastRunOf(const std::string& log) {
    const std::size_t start = log.rfind("Brevalis Connexion " BREVALIS_VERSION);
    return start == std::string::npos ? std::string() : log.substr(log.rfind('\n', start) + 1);
}

class WorkstationActivation : public Deployment {
  protected:
    void SetUp() override {
        Deployment::SetUp();
        // What a French Start Menu of every account has.
        MakeFolders(CommonFolder(CSIDL_COMMON_DESKTOPDIRECTORY));
        MakeFolders(CommonFolder(CSIDL_COMMON_STARTMENU) + "\\Programmes");
    }

    // Runs program with args to its end, watching that it shows nothing and
    // leaves no client up; answers its exit code.
    static long RunUnattended(const std::string& program, std::vector<std::string> args) {
        StartOptions options = AutoOptions();
        options.args = std::move(args);
        Process run = StartProcess(program, options);
        bool shown = true;
        const long code = WaitWatchingForWindows(run, &shown);
        EXPECT_FALSE(shown) << "a window came up";
        EXPECT_TRUE(TopLevelWindows(0, "TForm1").empty()) << "a client is up";
        return code;
    }
};

// A workstation's road: a plain installation from the share, then the
// activation, which moves the account's recorded shortcuts to every
// account's folders; "OFF" deactivates, a second activation (an upgrade)
// activates again; the uninstall removes the registration and every
// recorded shortcut.
TEST_F(WorkstationActivation, OverAPlainInstallationAfterOffAndThenTheUninstall) {
    const std::string setup = SetupOnShare({{ServerFile, "srv-ecole-jaures\r\n"}});
    ASSERT_EQ(RunAuto(setup), ExitComplete);
    EndTheClientActiveBatStarted();
    ExpectLinks(UsersLinks());
    EXPECT_EQ(RunValue(), "(none)");

    // Activation over the plain installation.
    ASSERT_EQ(RunUnattended(setup, {"activer", "auto"}), ExitComplete);
    EXPECT_EQ(RunValue(), OurRunValue());
    ExpectLinks(EveryAccountsLinks());
    ExpectNoLinks(UsersLinks());
    EXPECT_FALSE(FolderExists(ShellFolder("Start Menu") + "\\Programmes\\Palvex"));
    std::string run = LastRunOf(ReadFileBytes(InstallLog).value_or(""));
    EXPECT_TRUE(Holds(run, "Installation et activation de Brevalis Connexion")) << run;
    for (const ClientLink& l : UsersLinks())
        EXPECT_TRUE(Holds(run, "Raccourci supprim\xE9 : " + l.Link + "\r\n")) << run;
    EXPECT_TRUE(Holds(run, "Poste activ\xE9 : ")) << run;
    EXPECT_FALSE(Holds(run, "active.bat lanc")) << run;
    EXPECT_EQ(ReadFileBytes(Installed(ServerFile)),
              std::optional<std::string>("srv-ecole-jaures\r\n"));

    // "OFF", as desactive.bat starts it, deactivates.
    StartOptions off;
    off.args = {"OFF"};
    off.workDir = InstallFolder;
    Process client = StartProcess(Installed("Palvex.exe"), off);
    ASSERT_EQ(client.waitForExit(ClientTimeoutMs), std::optional<DWORD>(0));
    EXPECT_EQ(RunValue(), "(none)");

    // A second activation, over the activated installation: an upgrade.
    ASSERT_EQ(RunUnattended(setup, {"activer", "auto"}), ExitComplete);
    EXPECT_EQ(RunValue(), OurRunValue());
    ExpectLinks(EveryAccountsLinks());
    run = LastRunOf(ReadFileBytes(InstallLog).value_or(""));
    EXPECT_FALSE(Holds(run, "Raccourci supprim")) << run;
    EXPECT_TRUE(Holds(run, "Fin, code de sortie 0\r\n")) << run;

    // The uninstall, by the entry's quiet command line.
    ASSERT_EQ(RunUnattended(Installed("Setup.exe"), {"uninstall", "auto"}), ExitComplete);
    EXPECT_EQ(RunValue(), "(none)");
    ExpectNoLinks(EveryAccountsLinks());
    EXPECT_FALSE(FolderExists(CommonFolder(CSIDL_COMMON_STARTMENU) + "\\Programmes\\Palvex"));
    run = LastRunOf(ReadFileBytes(RemovedLog).value_or(""));
    for (const ClientLink& l : EveryAccountsLinks())
        EXPECT_TRUE(Holds(run, "Raccourci supprim\xE9 : " + l.Link + "\r\n")) << run;
}

// The uninstall removes the registration at logon when it names the
// installed client, in whatever form "INSTALLER" wrote it, and keeps one
// that names another program.
TEST_F(WorkstationActivation, TheUninstallRemovesTheRunValueOnlyWhenItNamesTheInstalledClient) {
    struct Row {
        const char* Name;
        bool Ours;
    };
    const Row rows[] = {{"the quoted long path", true},
                        {"the quoted short path, in lower case", true},
                        {"another program", false}};
    const std::string setup = UnixToWindowsPath(SETUP_EXE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        ASSERT_EQ(RunUnattended(setup, {"activer", "auto"}), ExitComplete);
        std::string value = OurRunValue();
        if (std::string(row.Name).find("short") != std::string::npos) {
            char shortPath[MAX_PATH + 1] = {};
            ASSERT_NE(GetShortPathNameA(Installed("Palvex.exe").c_str(), shortPath, MAX_PATH), 0u);
            CharLowerA(shortPath);
            value = "\"" + std::string(shortPath) + "\"";
            ASSERT_NE(value, OurRunValue()) << "no short form here";
        } else if (!row.Ours) {
            value = "\"C:\\windows\\notepad.exe\"";
        }
        WriteRegString(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS", value);

        ASSERT_EQ(RunUnattended(setup, {"uninstall", "auto"}), ExitComplete);
        const std::string run = LastRunOf(ReadFileBytes(RemovedLog).value_or(""));
        if (row.Ours) {
            EXPECT_EQ(RunValue(), "(none)");
            EXPECT_TRUE(Holds(run, "Lancement \xE0 l'ouverture de session supprim\xE9")) << run;
        } else {
            EXPECT_EQ(RunValue(), value);
            EXPECT_TRUE(Holds(run, "Lancement \xE0 l'ouverture de session conserv\xE9 : la valeur "
                                   "Run BREVALIS (" +
                                       value + ") ne d\xE9signe pas " + Installed("Palvex.exe")))
                << run;
        }
        ExpectNoLinks(EveryAccountsLinks());
        EXPECT_FALSE(FolderExists(InstallFolder));
    }
}

} // namespace
