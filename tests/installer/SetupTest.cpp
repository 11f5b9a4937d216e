// Setup.exe end to end under Wine, each test in a fresh prefix: the silent
// and the confirmed run, the installed files, shortcuts and the client it
// starts, a second run, a run while the client is up, what was skipped or
// failed (exit code 2), and the error boxes that stop the run (exit code 1).
#include "FileDates.h"
#include "SetupHarness.h"
#include "ShellLinkReader.h"
#include "StoredArchive.h"
#include "WinDriver.h"
#include "ZipRead.h"
#include "TemporaryNames.h"
#include "unzip.h"

#include "../../client/ControlIds.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <map>
#include <set>
#include <string>

using namespace filedates;
using namespace setupharness;
using namespace windriver;

namespace {

const char ConfirmCaption[] = "BREVALIS CONNEXION POUR WINDOWS XP";

const char* const InstalledNames[] = {"Palvex.exe", "adresse_serveur.txt", "active.bat",
                                      "desactive.bat", "disques.txt"};

std::string SourceOf(const std::string& name) {
    if (name == "Palvex.exe") return UnixToWindowsPath(PALVEX_EXE);
    if (name == "adresse_serveur.txt") return UnixToWindowsPath(PAYLOAD_SERVER_FILE);
    return UnixToWindowsPath(std::string(PAYLOAD_SOURCE_DIR) + "/" + name);
}

std::string DesktopLink() {
    return ShellFolder("Desktop") + "\\Brevalis Connexion 2.lnk";
}

std::string StartMenuPrograms() {
    return ShellFolder("Start Menu") + "\\Programmes";
}

struct ExpectedLink {
    std::string file;
    std::string target;
};

std::vector<ExpectedLink> StartMenuLinks() {
    const std::string folder = StartMenuPrograms() + "\\Palvex\\";
    const std::string install = InstallFolder;
    return {
        {folder + "Brevalis Connexion 2.lnk", install + "Palvex.exe"},
        {folder + "Brevalis Connexion 2 Activation.lnk", install + "active.bat"},
        {folder + "Brevalis Connexion 2 D\xE9sactivation.lnk", install + "desactive.bat"},
    };
}

// MS-DOS date and time of every entry of the payload archive.
std::map<std::string, std::uint32_t> ArchiveTimes() {
    std::map<std::string, std::uint32_t> times;
    const std::string archive = UnixToWindowsPath(PAYLOAD_ZIP);
    DirectoryCursor cursor{};
    for (int r = ReadFirstEntry(archive.c_str(), &cursor); r == 0; r = ReadNextEntry(&cursor))
        times[cursor.Name] = cursor.DosDateTime;
    CloseDirectory(&cursor);
    return times;
}

const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Palvex";
const char RunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char UserShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char RemovedLog[] = "C:\\windows\\Palvex-Setup.log";

// The files that wait for deletion at the next restart, '|' between names.
std::string PendingDeletions() {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return std::string();
    std::string data(65536, '\0');
    DWORD size = DWORD(data.size());
    if (RegQueryValueExA(key.get(), "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS)
        return std::string();
    data.resize(size);
    for (char& c : data)
        if (c == '\0') c = '|';
    return data;
}

std::optional<DWORD> ReadRegNumber(HKEY root, const std::string& key, const char* name) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegGetValueA(root, key.c_str(), name, RRF_RT_REG_DWORD, &type, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool RegKeyExists(HKEY root, const std::string& key) {
    UniqueRegKey opened;
    return RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS;
}

// Starts a command line exactly as the registry holds it.
Process StartCommandLine(const std::string& commandLine) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup,
                        &info))
        return Process();
    CloseHandle(info.hThread);
    return Process(UniqueHandle(info.hProcess), info.dwProcessId);
}

std::string UninstallString(const char* name) {
    return ReadRegString(HKEY_LOCAL_MACHINE, UninstallKey, name).value_or("");
}

void ExpectUninstallEntry() {
    const std::string folder = InstallFolder;
    EXPECT_EQ(UninstallString("DisplayName"), "Brevalis Connexion");
    EXPECT_EQ(UninstallString("DisplayVersion"), BREVALIS_VERSION);
    EXPECT_EQ(UninstallString("Publisher"), "Brevalis");
    EXPECT_EQ(UninstallString("InstallLocation"), folder);
    EXPECT_EQ(UninstallString("DisplayIcon"), folder + "Palvex.exe");
    EXPECT_EQ(UninstallString("UninstallString"), "\"" + folder + "Setup.exe\" uninstall");
    EXPECT_EQ(UninstallString("QuietUninstallString"),
              "\"" + folder + "Setup.exe\" uninstall auto");
    EXPECT_EQ(ReadRegNumber(HKEY_LOCAL_MACHINE, UninstallKey, "NoModify"), std::optional<DWORD>(1));
    EXPECT_EQ(ReadRegNumber(HKEY_LOCAL_MACHINE, UninstallKey, "NoRepair"), std::optional<DWORD>(1));
    // Kilobytes of the five files and the uninstall copy, rounded up.
    std::uint64_t bytes = 0;
    for (const char* name : InstalledNames)
        bytes += ReadFileBytes(folder + name).value_or("").size();
    bytes += ReadFileBytes(folder + "Setup.exe").value_or("").size();
    EXPECT_EQ(ReadRegNumber(HKEY_LOCAL_MACHINE, UninstallKey, "EstimatedSize"),
              std::optional<DWORD>(DWORD((bytes + 1023) / 1024)));
    EXPECT_TRUE(ReadFileBytes(folder + "Setup.exe") == ReadFileBytes(UnixToWindowsPath(SETUP_EXE)))
        << "the uninstall copy differs from Setup.exe";
}

struct SetupRun {
    Process process;
    DWORD startedAt;
};

// `program` defaults to the built Setup.exe; a copy runs in its own folder.
SetupRun StartSetup(std::vector<std::string> args, const std::string& program = "") {
    StartOptions options;
    options.args = std::move(args);
    options.workDir = "C:\\";
    if (!program.empty()) options.workDir = program.substr(0, program.rfind('\\') + 1);
    DWORD startedAt = GetTickCount();
    return {StartProcess(program.empty() ? UnixToWindowsPath(SETUP_EXE) : program, options),
            startedAt};
}

// Runs "Setup.exe auto" (or another silent command line) to its end;
// answers the exit code, -1 on time-out.
long RunSetupAuto(DWORD* elapsedMs = nullptr, const std::string& program = "",
                  std::vector<std::string> args = {"auto"}) {
    SetupRun run = StartSetup(std::move(args), program);
    auto code = run.process.waitForExit(SetupTimeoutMs);
    if (elapsedMs) *elapsedMs = GetTickCount() - run.startedAt;
    return code ? long(*code) : -1;
}

// The run's exit code (-1 on time-out); *shown when a window of it came up.
// The line that stands for an error box in an "auto" run: its text on one
// line.
std::string StopLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return "Arr\xEAt : " + text;
}

// The error box of the run, once it is up (the confirmation box may still
// be on its way out).
std::optional<MessageBoxSeen> WaitForErrorBox(DWORD processId, DWORD timeoutMs) {
    std::optional<MessageBoxSeen> error;
    WaitUntil(
        [&] {
            for (HWND box : MessageBoxesOf(processId)) {
                const MessageBoxSeen seen = ReadMessageBox(box);
                if (seen.caption == "Setup") error = seen;
            }
            return error.has_value();
        },
        timeoutMs);
    return error;
}

void PressButton(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The client's window, once it is up.
HWND WaitForClient(DWORD timeoutMs = ClientTimeoutMs) {
    return WaitForTopLevelWindow(0, "TForm1", timeoutMs);
}

void EndClient(HWND form) {
    ASSERT_TRUE(EndProcessOf(form));
}

// The batch interpreter keeps active.bat open while the client it started
// runs; it lets go of it once the client has ended.
bool WaitUntilWritable(const std::string& path) {
    return WaitUntil(
        [&] {
            HANDLE file =
                CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
            CloseHandle(file);
            return true;
        },
        20000);
}

bool FolderIsEmpty(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") empty = false;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return empty;
}

// Two stored entries; the first, `damaged`, claims more data than the
// archive holds, so its extraction fails after its file was created.
std::string ArchiveWithADamagedEntry(const std::string& damaged = "disques.txt") {
    std::string archive = storedarchive::Build({
        {damaged, "p:\r\nq:\r\n"},
        {"adresse_serveur.txt", "srv-intact"},
    });
    // Local header of the first entry, at offset 0: compressed size at 18,
    // uncompressed size at 22.
    for (std::size_t field : {std::size_t{18}, std::size_t{22}}) {
        archive[field] = '\x00';
        archive[field + 1] = '\x00';
        archive[field + 2] = '\x10';
        archive[field + 3] = '\x00';
    }
    return archive;
}

bool IsSettingsFile(const std::string& name) {
    return name == "adresse_serveur.txt" || name == "disques.txt";
}

// What the archive holds is in place; a workstation's settings files as
// well, unless they were there before (settingsKept).
void ExpectInstalledAsArchived(bool settingsKept = false) {
    const auto times = ArchiveTimes();
    ASSERT_EQ(times.size(), 5u);
    for (const char* name : InstalledNames) {
        if (settingsKept && IsSettingsFile(name)) continue;
        SCOPED_TRACE(name);
        const std::string installed = std::string(InstallFolder) + name;
        const auto bytes = ReadFileBytes(installed);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(*bytes == ReadFileBytes(SourceOf(name)).value_or("?")) << "content differs";
        EXPECT_EQ(DosTimeOf(installed), times.at(name));
    }
    EXPECT_FALSE(FileExists(TempArchive));
}

void ExpectLink(const std::string& file, const std::string& target) {
    SCOPED_TRACE(file);
    const auto link = LoadShellLink(file);
    ASSERT_TRUE(link.has_value()) << "missing or unreadable";
    EXPECT_EQ(link->path, target);
    EXPECT_EQ(link->workingFolder, InstallFolder);
    EXPECT_EQ(link->arguments, "");
}

void ExpectAllLinks() {
    ExpectLink(DesktopLink(), std::string(InstallFolder) + "Palvex.exe");
    for (const ExpectedLink& l : StartMenuLinks())
        ExpectLink(l.file, l.target);
}

class SetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(ShellFolder("Desktop").empty());
        ASSERT_FALSE(ShellFolder("Start Menu").empty());
        MakeFolders(ShellFolder("Desktop"));
    }
    // What a French Start Menu has and Wine's has not.
    void MakeProgrammesFolder() { MakeFolders(StartMenuPrograms()); }
};

TEST_F(SetupTest, AutoInstallsFilesAndShortcutsAndStartsTheClientInInstallMode) {
    MakeProgrammesFolder();
    DWORD elapsed = 0;
    ASSERT_EQ(RunSetupAuto(&elapsed), 0);
    std::printf("Setup.exe auto took %lu ms\n", static_cast<unsigned long>(elapsed));
    RecordProperty("setup_auto_ms", int(elapsed));

    ExpectInstalledAsArchived();
    ExpectAllLinks();
    ExpectUninstallEntry();

    HWND form = WaitForClient();
    ASSERT_NE(form, nullptr) << "active.bat did not start the client";
    HWND panel = ChildById(form, IdP2);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return IsShown(panel); }, 20000))
        << "the installation panel is not up";
    EndClient(form);
}

TEST_F(SetupTest, WithoutAProgrammesFolderOnlyTheDesktopShortcutIsMadeAndTheRunEndsWithTwo) {
    ASSERT_FALSE(FolderExists(StartMenuPrograms()));
    ASSERT_EQ(RunSetupAuto(), ExitIncomplete);
    ExpectInstalledAsArchived();
    ExpectLink(DesktopLink(), std::string(InstallFolder) + "Palvex.exe");
    EXPECT_FALSE(FolderExists(StartMenuPrograms()));
    for (const ExpectedLink& l : StartMenuLinks())
        EXPECT_FALSE(FileExists(l.file)) << l.file;
    if (HWND form = WaitForClient()) EndClient(form);
}

TEST_F(SetupTest, AnythingButAutoAsksAndNoEndsWithAnEmptyFolder) {
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"AUTO"}, {"Auto"}, {"x", "auto"}, {"activer"}, {"Activer", "auto"}};
    for (const auto& args : commandLines) {
        SCOPED_TRACE(args.empty() ? "no argument"
                                  : args[0] + (args.size() > 1 ? " " + args[1] : ""));
        SetupRun run = StartSetup(args);
        const auto box = WaitForMessageBox(run.process.id(), 30000);
        ASSERT_TRUE(box.has_value()) << "no confirmation box";
        EXPECT_EQ(box->caption, ConfirmCaption);
        EXPECT_EQ(box->text, "OK pour installer ?");
        EXPECT_NE(GetDlgItem(box->box, IDYES), nullptr);
        PressButton(box->box, IDNO);
        EXPECT_EQ(run.process.waitForExit(SetupTimeoutMs), std::optional<DWORD>(0));
        EXPECT_TRUE(FolderExists(InstallFolder));
        EXPECT_TRUE(FolderIsEmpty(InstallFolder));
        EXPECT_FALSE(FileExists(TempArchive));
        EXPECT_FALSE(FileExists(DesktopLink()));
    }
}

TEST_F(SetupTest, YesInstalls) {
    MakeProgrammesFolder();
    SetupRun run = StartSetup({});
    const auto box = WaitForMessageBox(run.process.id(), 30000);
    ASSERT_TRUE(box.has_value());
    PressButton(box->box, IDYES);
    ASSERT_EQ(run.process.waitForExit(SetupTimeoutMs), std::optional<DWORD>(0));
    ExpectInstalledAsArchived();
    ExpectAllLinks();
    if (HWND form = WaitForClient()) EndClient(form);
}

// The settings an administrator gives a workstation.
const char SchoolServer[] = "srv-ecole-jaures\r\n";
const char SchoolDrives[] = "h:\r\nm:\r\n";

TEST_F(SetupTest, ASecondRunReplacesEveryFileButKeepsTheWorkstationsSettings) {
    MakeProgrammesFolder();
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    HWND form = WaitForClient();
    ASSERT_NE(form, nullptr);
    EndClient(form);
    ASSERT_TRUE(WaitUntilWritable(std::string(InstallFolder) + "active.bat"));

    for (const char* name : InstalledNames)
        WriteFileBytes(std::string(InstallFolder) + name, "tampered");
    WriteFileBytes(std::string(InstallFolder) + "adresse_serveur.txt", SchoolServer);
    WriteFileBytes(std::string(InstallFolder) + "disques.txt", SchoolDrives);
    WriteFileBytes(DesktopLink(), "not a link");
    DeleteFileA(StartMenuLinks()[1].file.c_str());

    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    ExpectInstalledAsArchived(true);
    EXPECT_EQ(ReadFileBytes(std::string(InstallFolder) + "adresse_serveur.txt"),
              std::optional<std::string>(SchoolServer));
    EXPECT_EQ(ReadFileBytes(std::string(InstallFolder) + "disques.txt"),
              std::optional<std::string>(SchoolDrives));
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    for (const char* kept : {"R\xE9glage du poste conserv\xE9 : adresse_serveur.txt",
                             "R\xE9glage du poste conserv\xE9 : disques.txt"})
        EXPECT_NE(log.find(kept), std::string::npos) << log;
    ExpectAllLinks();
    form = WaitForClient();
    EXPECT_NE(form, nullptr) << "the second run did not start the client again";
    if (form) EndClient(form);
}

TEST_F(SetupTest, ARunWhileTheClientRunsPutsTheNewClientInPlaceAndEndsWithZero) {
    MakeProgrammesFolder();
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    HWND form = WaitForClient();
    ASSERT_NE(form, nullptr);

    // Mark the running executable so that a rewrite would show.
    const std::string client = std::string(InstallFolder) + "Palvex.exe";
    {
        HANDLE file = CreateFileA(client.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME old{};
        DosDateTimeToFileTime(((2001 - 1980) << 9) | (1 << 5) | 1, 0, &old);
        FILETIME utc{};
        LocalFileTimeToFileTime(&old, &utc);
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &utc));
        CloseHandle(file);
    }
    const auto marked = DosTimeOf(client);
    // Wine's batch interpreter holds active.bat open while the client runs,
    // so that file is left alone here.
    for (const char* name : {"adresse_serveur.txt", "desactive.bat", "disques.txt"})
        WriteFileBytes(std::string(InstallFolder) + name, "tampered");

    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    const auto times = ArchiveTimes();
    for (const char* name : InstalledNames) {
        SCOPED_TRACE(name);
        const std::string installed = std::string(InstallFolder) + name;
        if (IsSettingsFile(name)) {
            EXPECT_EQ(ReadFileBytes(installed), std::optional<std::string>("tampered"))
                << "a workstation's settings were replaced";
            continue;
        }
        EXPECT_TRUE(ReadFileBytes(installed) == ReadFileBytes(SourceOf(name)));
        if (std::string(name) != "active.bat") {
            EXPECT_EQ(DosTimeOf(installed), times.at(name));
        }
    }
    EXPECT_NE(DosTimeOf(client), marked) << "the running client was not replaced";
    // The running copy went aside and goes at the next restart.
    const std::string aside = std::string(InstallFolder) + "Palvex.exe.ancien1";
    EXPECT_TRUE(FileExists(aside));
    EXPECT_NE(PendingDeletions().find("Palvex.exe.ancien1"), std::string::npos)
        << PendingDeletions();
    EXPECT_TRUE(IsWindow(form)) << "the running client was stopped";
    EXPECT_FALSE(FileExists(TempArchive));
    const std::string log = ReadFileBytes(std::string(InstallFolder) + "Setup.log").value_or("");
    EXPECT_NE(log.find("Palvex.exe.ancien1"), std::string::npos) << log;

    // Once the old client has ended, the next run deletes its copy. The
    // run started the new client through active.bat: both end first.
    WaitUntil([] { return TopLevelWindows(0, "TForm1").size() >= 2; }, ClientTimeoutMs);
    for (HWND w : TopLevelWindows(0, "TForm1"))
        EndClient(w);
    ASSERT_TRUE(WaitUntilWritable(std::string(InstallFolder) + "active.bat"));
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    EXPECT_FALSE(FileExists(aside));
    for (HWND w : TopLevelWindows(0, "TForm1"))
        EndClient(w);
}

TEST_F(SetupTest, ACopySetAsideNeverTakesANameThatWaitsForTheRestart) {
    MakeProgrammesFolder();
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    HWND form = WaitForClient();
    ASSERT_NE(form, nullptr);
    // An earlier run set a copy aside as ancien1 and marked it; a later one
    // deleted it, but the restart will still delete whatever has that name.
    {
        UniqueRegKey key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                "System\\CurrentControlSet\\Control\\Session Manager", 0,
                                KEY_SET_VALUE, key.put()),
                  ERROR_SUCCESS);
        const std::string pending =
            std::string("\\??\\") + InstallFolder + "Palvex.exe.ancien1" + std::string(3, '\0');
        ASSERT_EQ(RegSetValueExA(key.get(), "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                                 reinterpret_cast<const BYTE*>(pending.data()),
                                 DWORD(pending.size())),
                  ERROR_SUCCESS);
    }
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    EXPECT_FALSE(FileExists(std::string(InstallFolder) + "Palvex.exe.ancien1"));
    EXPECT_TRUE(FileExists(std::string(InstallFolder) + "Palvex.exe.ancien2"));
    EXPECT_NE(PendingDeletions().find("Palvex.exe.ancien2"), std::string::npos)
        << PendingDeletions();
    WaitUntil([] { return TopLevelWindows(0, "TForm1").size() >= 2; }, ClientTimeoutMs);
    for (HWND w : TopLevelWindows(0, "TForm1"))
        EndClient(w);
}

// With "auto" the error box is a line of the log, and nothing waits for a
// person; without it the box is shown after the confirmation.
// A file held open with no sharing, as a program that has it open holds
// it: nothing can delete it, so the folder it lies in stays.
class HeldFile {
  public:
    explicit HeldFile(const std::string& path) {
        MakeFolders(path.substr(0, path.rfind('\\')));
        handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    }
    ~HeldFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

const char FallbackArchive[] = "C:\\program files\\Palvex\\TqSetup.dat";

// What a pupil can make at the temporary archive's name on a root that lets
// users add folders and files: each is removed first, never followed, and
// the run installs. Wine makes no links (its CreateSymbolicLinkA makes
// nothing): a link at the name is removed by the same call as a file or an
// empty folder.
TEST_F(SetupTest, WhatStandsAtTheTemporaryArchivesNameIsRemovedAndTheRunEndsWithZero) {
    MakeProgrammesFolder();
    struct Case {
        const char* what;
        void (*make)();
        const char* kind;
    };
    const Case cases[] = {
        {"empty folder", [] { MakeFolders(TempArchive); }, "un dossier"},
        {"folder with a tree",
         [] {
             MakeFolders(std::string(TempArchive) + "\\sous");
             WriteFileBytes(std::string(TempArchive) + "\\sous\\fichier.txt", "x");
         },
         "un dossier"},
        {"read-only file",
         [] {
             WriteFileBytes(TempArchive, "pas une archive");
             SetFileAttributesA(TempArchive, FILE_ATTRIBUTE_READONLY);
         },
         "un fichier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(InstallLog);
        c.make();
        ASSERT_EQ(RunSetupAuto(), ExitComplete);
        EndEveryClient();
        const std::string log = ReadFileBytes(InstallLog).value_or("");
        EXPECT_NE(log.find("Supprim\xE9 avant l'\xE9"
                           "criture de l'archive temporaire : C:\\TqSetup.dat (" +
                           std::string(c.kind) + ")"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(FileExists(TempArchive) || FolderExists(TempArchive));
        ExpectInstalledAsArchived();
    }
}

// A folder at the archive's name that cannot be removed (its rights refuse
// administrators; under Wine, which enforces no access rights, a file in it
// that another program holds open): the archive is written under the same
// name in the installation folder, and goes after the run.
TEST_F(SetupTest, ATemporaryArchiveNameThatCannotBeClearedMovesIntoTheInstallationFolder) {
    MakeProgrammesFolder();
    const HeldFile held(std::string(TempArchive) + "\\fichier.txt");
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    EndEveryClient();
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    EXPECT_NE(log.find("Impossible de supprimer C:\\TqSetup.dat (un dossier, code "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Archive temporaire \xE9"
                       "crite dans C:\\program files\\Palvex\\TqSetup.dat"),
              std::string::npos)
        << log;
    EXPECT_FALSE(FileExists(FallbackArchive));
    EXPECT_TRUE(FolderExists(TempArchive)) << "the folder that could not go";
    ExpectInstalledAsArchived();
}

// Neither name can be cleared: the run stops before it extracts anything,
// with the error box only when it asked first.
TEST_F(SetupTest, AnUnwritableTemporaryArchiveEndsWithOneAndABoxOnlyWhenAsked) {
    const HeldFile onTheRoot(std::string(TempArchive) + "\\fichier.txt");
    const HeldFile inTheFolder(std::string(FallbackArchive) + "\\fichier.txt");
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "auto");
        DeleteFileA(InstallLog);
        SetupRun run =
            StartSetup(asked ? std::vector<std::string>{} : std::vector<std::string>{"auto"});
        if (asked) {
            const auto confirm = WaitForMessageBox(run.process.id(), 30000);
            ASSERT_TRUE(confirm.has_value()) << "no confirmation box";
            PressButton(confirm->box, IDYES);
            const auto box = WaitForErrorBox(run.process.id(), 30000);
            ASSERT_TRUE(box.has_value()) << "no error box";
            EXPECT_EQ(box->caption, "Setup");
            EXPECT_EQ(box->text.rfind("Erreur d'entr\xE9"
                                      "e/sortie ",
                                      0),
                      0u)
                << box->text;
            CloseMessageBox(box->box);
            EXPECT_EQ(run.process.waitForExit(SetupTimeoutMs), std::optional<DWORD>(1));
        } else {
            bool shown = true;
            EXPECT_EQ(WaitWatchingForWindows(run.process, &shown), ExitStopped);
            EXPECT_FALSE(shown) << "an \"auto\" run showed a window";
        }
        // Nothing but the log, which says why the run stopped.
        const std::string log = ReadFileBytes(InstallLog).value_or("");
        EXPECT_NE(log.find("Arr\xEAt : Erreur d'entr\xE9"
                           "e/sortie "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Fin, code de sortie 1\r\n"), std::string::npos) << log;
        DeleteFileA(InstallLog);
        EXPECT_FALSE(FileExists(Installed("Palvex.exe")));
        EXPECT_FALSE(FileExists(DesktopLink()));
    }
}

// The installation folder's rights after a run: its own, protected from
// what the folders above it allow, Administrators and SYSTEM full control,
// Users read and execute, all inherited by its files. Wine 8 keeps no
// security descriptor on files: it makes one from the Unix owner and mode,
// so the test says so and stops where that is the case.
TEST_F(SetupTest, TheInstallationFolderHasItsOwnProtectedRights) {
    MakeProgrammesFolder();
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    EndEveryClient();
    std::vector<char> descriptor(4096);
    DWORD size = 0;
    ASSERT_TRUE(GetFileSecurityA(InstallFolder.c_str(), DACL_SECURITY_INFORMATION,
                                 descriptor.data(), DWORD(descriptor.size()), &size))
        << GetLastError();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.data(), &control, &revision));
    char* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::string sddl = text;
    LocalFree(text);
    if (!(control & SE_DACL_PROTECTED))
        GTEST_SKIP() << "Wine keeps no security descriptor here; it shows " << sddl;
    EXPECT_EQ(sddl, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)");
}

TEST_F(SetupTest, WithoutTheShellLinkObjectTheRunEndsWithTheErrorBoxAndOne) {
    // The link object's server registration is what CoCreateInstance needs.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT,
                            "CLSID\\{00021401-0000-0000-C000-000000000046}\\InprocServer32"),
              ERROR_SUCCESS);
    MakeProgrammesFolder();
    SetupRun run = StartSetup({});
    const auto confirm = WaitForMessageBox(run.process.id(), 30000);
    ASSERT_TRUE(confirm.has_value()) << "no confirmation box";
    PressButton(confirm->box, IDYES);
    const auto box = WaitForErrorBox(run.process.id(), 60000);
    ASSERT_TRUE(box.has_value()) << "no error box";
    EXPECT_EQ(box->caption, "Setup");
    EXPECT_NE(box->text.find("raccourci"), std::string::npos) << box->text;
    CloseMessageBox(box->box);
    EXPECT_EQ(run.process.waitForExit(SetupTimeoutMs), std::optional<DWORD>(1));
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    EXPECT_NE(log.find(StopLine(box->text)), std::string::npos) << log;
    // The files were in place before the first shortcut; nothing after it ran.
    EXPECT_TRUE(FileExists(std::string(InstallFolder) + "Palvex.exe"));
    EXPECT_FALSE(FileExists(TempArchive));
    EXPECT_FALSE(FileExists(DesktopLink()));
    EXPECT_FALSE(WaitForClient(5000)) << "active.bat was started";
}

TEST_F(SetupTest, AnEntryThatCannotBeWrittenEndsWithTwoAndTheRestIsInstalled) {
    MakeProgrammesFolder();
    MakeFolders(std::string(InstallFolder) + "disques.txt"); // a folder in the way of the file
    ASSERT_EQ(RunSetupAuto(), ExitIncomplete);
    EXPECT_TRUE(FolderExists(std::string(InstallFolder) + "disques.txt"));
    for (const char* name : InstalledNames) {
        if (std::string(name) == "disques.txt") continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadFileBytes(std::string(InstallFolder) + name) ==
                    ReadFileBytes(SourceOf(name)));
    }
    EXPECT_FALSE(FileExists(TempArchive));
    ExpectAllLinks();
    HWND form = WaitForClient();
    EXPECT_NE(form, nullptr) << "active.bat was not started";
    if (form) EndClient(form);
}

// The names of the driver's temporary form in the installation folder.
std::set<std::string> TemporaryFilesInInstallFolder() {
    return ziptest::TemporaryNamesIn(InstallFolder);
}

TEST_F(SetupTest, ADamagedEntryEndsWithTwoAndLeavesNoPartialFile) {
    MakeProgrammesFolder();
    const std::string setup = SetupCarrying("C:\\damaged", ArchiveWithADamagedEntry());
    ASSERT_EQ(RunSetupAuto(nullptr, setup), ExitIncomplete);
    EXPECT_FALSE(FileExists(std::string(InstallFolder) + "disques.txt"));
    EXPECT_EQ(TemporaryFilesInInstallFolder(), std::set<std::string>());
    EXPECT_EQ(ReadFileBytes(std::string(InstallFolder) + "adresse_serveur.txt"),
              std::optional<std::string>("srv-intact"));
    EXPECT_FALSE(FileExists(TempArchive));
}

TEST_F(SetupTest, ADamagedEntryOverAnInstalledFileLeavesTheFormerOne) {
    MakeProgrammesFolder();
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    if (HWND form = WaitForClient()) EndClient(form);
    ASSERT_TRUE(WaitUntilWritable(std::string(InstallFolder) + "active.bat"));
    const std::string batch = std::string(InstallFolder) + "desactive.bat";
    const auto former = ReadFileBytes(batch);
    ASSERT_TRUE(former.has_value());

    const std::string setup =
        SetupCarrying("C:\\damaged", ArchiveWithADamagedEntry("desactive.bat"));
    ASSERT_EQ(RunSetupAuto(nullptr, setup), ExitIncomplete);
    EXPECT_EQ(ReadFileBytes(batch), former);
    EXPECT_EQ(TemporaryFilesInInstallFolder(), std::set<std::string>());
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    EXPECT_NE(log.find("Version pr\xE9"
                       "c\xE9"
                       "dente conserv\xE9"
                       "e : desactive.bat"),
              std::string::npos)
        << log;
    if (HWND form = WaitForClient()) EndClient(form);
}

TEST_F(SetupTest, ADamagedArchiveHoldingAStoredOneInstallsNothingFromItAndEndsWithTwo) {
    // The payload stored whole in another archive whose end record is
    // damaged: the payload's own end record must not pass for the archive's.
    MakeProgrammesFolder();
    const auto payload = ReadFileBytes(UnixToWindowsPath(PAYLOAD_ZIP));
    ASSERT_TRUE(payload.has_value());
    std::string outer = storedarchive::Build(
        {{"lisezmoi.txt", "archive de l'installation"}, {"payload.zip", *payload}});
    outer[outer.size() - 22 + 3] = '\x07'; // "PK" 5 7: no end record
    const std::string setup = SetupCarrying("C:\\damaged", outer);
    ASSERT_EQ(RunSetupAuto(nullptr, setup), ExitIncomplete);
    for (const char* name : InstalledNames)
        EXPECT_FALSE(FileExists(std::string(InstallFolder) + name)) << name;
    EXPECT_FALSE(FileExists(TempArchive));
}

TEST_F(SetupTest, AMissingDesktopFolderValueEndsWithTwoAndWritesNothingOnTheRoot) {
    MakeProgrammesFolder();
    const std::string desktopLink = DesktopLink();
    DeleteRegValue(HKEY_CURRENT_USER, ShellFolders, "Desktop");
    ASSERT_EQ(RunSetupAuto(), ExitIncomplete);
    EXPECT_FALSE(FileExists("C:\\Brevalis Connexion 2.lnk"));
    EXPECT_FALSE(FileExists(desktopLink));
    for (const ExpectedLink& l : StartMenuLinks())
        ExpectLink(l.file, l.target);
    ExpectInstalledAsArchived();
    if (HWND form = WaitForClient()) EndClient(form);
}

TEST_F(SetupTest, OnlyTheInstallationsOwnActivationBatchIsStarted) {
    MakeProgrammesFolder();
    // The installation's active.bat cannot be extracted, while Setup's own
    // folder and the folders of the search path have one of their own.
    const std::string setup =
        SetupCarrying("C:\\elsewhere", ArchiveWithADamagedEntry("active.bat"));
    for (const char* folder : {"C:\\elsewhere\\", "C:\\windows\\", "C:\\windows\\system32\\"})
        WriteFileBytes(std::string(folder) + "active.bat", "echo decoy> C:\\decoy.txt\r\n");
    ASSERT_EQ(RunSetupAuto(nullptr, setup), ExitIncomplete);
    EXPECT_FALSE(FileExists(std::string(InstallFolder) + "active.bat"));
    EXPECT_FALSE(WaitUntil([] { return FileExists("C:\\decoy.txt"); }, 5000))
        << "another folder's active.bat was started";
}

// A read-only file at the name that was once every run's temporary name
// for disques.txt (the CRC-32 of the name, known in advance): the next run's
// sweep cannot delete it, and the extraction neither writes into it nor
// fails on it, since it draws a fresh name of its own. (The stop of the run
// when a failed entry's temporary file cannot be deleted needs a file that
// becomes undeletable while it is written, which Wine cannot make; the
// library's own tests raise it.)
TEST_F(SetupTest, AFileAtTheFormerTemporaryNameIsNeverWrittenAndFailsNothing) {
    MakeProgrammesFolder();
    MakeFolders(InstallFolder);
    const std::string stuck = InstallFolder + ziptest::FormerTemporaryName("disques.txt");
    WriteFileBytes(stuck, "old");
    ASSERT_TRUE(SetFileAttributesA(stuck.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    EndEveryClient();
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    EXPECT_EQ(log.find("Fichier non install\xE9"), std::string::npos) << log;
    EXPECT_EQ(ReadFileBytes(stuck), std::optional<std::string>("old"));
    ExpectInstalledAsArchived();
    EXPECT_EQ(TemporaryFilesInInstallFolder(),
              std::set<std::string>{ziptest::FormerTemporaryName("disques.txt")});
    EXPECT_FALSE(FileExists(TempArchive));
    SetFileAttributesA(stuck.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- Administration: the uninstall entry, the uninstall, the log -----------

// An installation as "INSTALLER" leaves it: the client registered at logon,
// the documents folder redirected and its former path in cle.txt. Answers
// that former path.
std::string InstallAndActivate() {
    EXPECT_EQ(RunSetupAuto(), ExitComplete);
    if (HWND form = WaitForClient()) EndClient(form);
    EXPECT_TRUE(WaitUntilWritable(std::string(InstallFolder) + "active.bat"));
    const std::string former = ShellFolder("Personal");
    EXPECT_FALSE(former.empty());
    WriteRegString(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS",
                   "\"" + std::string(InstallFolder) + "Palvex.exe\"");
    WriteFileBytes(std::string(InstallFolder) + "cle.txt", former + "\r\n");
    WriteRegString(HKEY_CURRENT_USER, ShellFolders, "personal", "P:\\");
    WriteRegString(HKEY_CURRENT_USER, UserShellFolders, "personal", "P:\\");
    return former;
}

long WaitForExitCode(const Process& process) {
    const auto code = process.waitForExit(SetupTimeoutMs);
    return code ? long(*code) : -1;
}

void ExpectUninstalled(const std::string& formerDocuments) {
    for (const char* name : InstalledNames)
        EXPECT_FALSE(FileExists(std::string(InstallFolder) + name)) << name;
    for (const char* name : {"Setup.exe", "cle.txt"})
        EXPECT_FALSE(FileExists(std::string(InstallFolder) + name)) << name;
    EXPECT_FALSE(FileExists(DesktopLink()));
    for (const ExpectedLink& l : StartMenuLinks())
        EXPECT_FALSE(FileExists(l.file)) << l.file;
    EXPECT_FALSE(FolderExists(StartMenuPrograms() + "\\Palvex"));
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS"));
    EXPECT_EQ(ShellFolder("Personal"), formerDocuments);
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, UserShellFolders, "Personal").value_or(""),
              formerDocuments);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, UninstallKey));
}

TEST_F(SetupTest, ACompleteRunLeavesTheUninstallEntryTheUninstallCopyAndALog) {
    MakeProgrammesFolder();
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    ExpectUninstallEntry();
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    for (const char* step :
         {"Installation de Brevalis Connexion", "Fichier install\xE9 : Palvex.exe",
          "Raccourci cr\xE9\xE9 (bureau) : Brevalis Connexion 2",
          "Entr\xE9"
          "e de l'Ajout/Suppression de programmes \xE9"
          "crite",
          "active.bat lanc\xE9", "Fin, code de sortie 0\r\n"}) {
        SCOPED_TRACE(step);
        EXPECT_NE(log.find(step), std::string::npos) << log;
    }
    // Every line starts with the local date and time.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char today[16];
    std::snprintf(today, sizeof today, "%04d-%02d-%02d ", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(log.rfind(today, 0), 0u) << log;
    if (HWND form = WaitForClient()) EndClient(form);
}

TEST_F(SetupTest, WithoutRightsToTheUninstallKeyTheRestIsInstalledAndTheRunEndsWithTwo) {
    MakeProgrammesFolder();
    // The key exists and its security grants everybody reading only.
    {
        UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        SECURITY_DESCRIPTOR security{};
        ASSERT_TRUE(InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION));
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                             &everyone));
        std::vector<BYTE> aclBytes(256);
        ACL* acl = reinterpret_cast<ACL*>(aclBytes.data());
        ASSERT_TRUE(InitializeAcl(acl, DWORD(aclBytes.size()), ACL_REVISION));
        ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone));
        ASSERT_TRUE(SetSecurityDescriptorDacl(&security, TRUE, acl, FALSE));
        ASSERT_EQ(RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &security),
                  ERROR_SUCCESS);
        FreeSid(everyone);
    }
    UniqueRegKey probe;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_SET_VALUE, probe.put()),
              ERROR_ACCESS_DENIED)
        << "the key's security does not deny writing here";

    ASSERT_EQ(RunSetupAuto(), ExitIncomplete);
    ExpectInstalledAsArchived();
    ExpectAllLinks();
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"));
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    EXPECT_NE(log.find("non \xE9"
                       "crite (code 5"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Fin, code de sortie 2"), std::string::npos) << log;
    HWND form = WaitForClient();
    EXPECT_NE(form, nullptr) << "active.bat was not started";
    if (form) EndClient(form);
}

TEST_F(SetupTest, TheQuietUninstallStringRemovesTheInstallationAndKeepsTheUsersFiles) {
    MakeProgrammesFolder();
    const std::string former = InstallAndActivate();
    const std::string usersFile = std::string(InstallFolder) + "mes notes.txt";
    WriteFileBytes(usersFile, "\xE0 garder");

    Process uninstall = StartCommandLine(UninstallString("QuietUninstallString"));
    ASSERT_NE(uninstall.handle(), nullptr) << UninstallString("QuietUninstallString");
    EXPECT_EQ(WaitForExitCode(uninstall), ExitComplete);
    EXPECT_TRUE(MessageBoxesOf(uninstall.id()).empty());

    ExpectUninstalled(former);
    EXPECT_EQ(ReadFileBytes(usersFile), std::optional<std::string>("\xE0 garder"));
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    for (const char* step : {"D\xE9sinstallation de Brevalis Connexion",
                             "Conserv\xE9 (ajout\xE9 apr\xE8s "
                             "l'installation) : mes notes.txt",
                             "Dossier Mes Documents r\xE9tabli", "Fin, code de sortie 0\r\n"}) {
        SCOPED_TRACE(step);
        EXPECT_NE(log.find(step), std::string::npos) << log;
    }
    // The installation's own log stays above the uninstall's.
    EXPECT_LT(log.find("Installation de"), log.find("D\xE9sinstallation de"));
}

TEST_F(SetupTest, TheUninstallStringAsksAndNoChangesNothing) {
    MakeProgrammesFolder();
    InstallAndActivate();
    Process uninstall = StartCommandLine(UninstallString("UninstallString"));
    ASSERT_NE(uninstall.handle(), nullptr);
    const auto box = WaitForMessageBox(uninstall.id(), 30000);
    ASSERT_TRUE(box.has_value()) << "no confirmation box";
    EXPECT_EQ(box->caption, ConfirmCaption);
    EXPECT_EQ(box->text, "OK pour d\xE9sinstaller ?");
    PressButton(box->box, IDNO);
    EXPECT_EQ(WaitForExitCode(uninstall), ExitComplete);
    ExpectInstalledAsArchived();
    ExpectAllLinks();
    ExpectUninstallEntry();
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS"));
    EXPECT_EQ(ShellFolder("Personal"), "P:\\");
}

TEST_F(SetupTest, TheUninstallStringAsksAndYesRemovesTheFolderAndMovesTheLogOut) {
    MakeProgrammesFolder();
    const std::string former = InstallAndActivate();
    Process uninstall = StartCommandLine(UninstallString("UninstallString"));
    ASSERT_NE(uninstall.handle(), nullptr);
    const auto box = WaitForMessageBox(uninstall.id(), 30000);
    ASSERT_TRUE(box.has_value()) << "no confirmation box";
    PressButton(box->box, IDYES);
    EXPECT_EQ(WaitForExitCode(uninstall), ExitComplete);

    ExpectUninstalled(former);
    // Until the restart the folder holds the running copy, set aside.
    EXPECT_TRUE(FileExists(std::string(InstallFolder) + "Setup.exe.ancien1"));
    DeleteFileA((std::string(InstallFolder) + "Setup.exe.ancien1").c_str());
    EXPECT_TRUE(FolderIsEmpty(InstallFolder));
    const std::string log = ReadFileBytes(RemovedLog).value_or("");
    for (const char* step :
         {"Installation de Brevalis Connexion", "D\xE9sinstallation de",
          "Dossier supprim\xE9 au prochain red\xE9marrage : C:\\program files\\Palvex\\",
          "Fin, code de sortie 0\r\n"}) {
        SCOPED_TRACE(step);
        EXPECT_NE(log.find(step), std::string::npos) << log;
    }
    // The uninstall ran from the installed copy, which was set aside in the
    // folder to be deleted at restart, the folder with it.
    EXPECT_NE(PendingDeletions().find("Palvex\\Setup.exe.ancien1"), std::string::npos)
        << PendingDeletions();
    EXPECT_EQ(PendingDeletions().find("Palvex\\Setup.exe|"), std::string::npos)
        << "an installed name is marked for deletion: " << PendingDeletions();
}

TEST_F(SetupTest, AnUninstallThatCannotListTheInstalledFilesChangesNothingAndEndsWithOne) {
    MakeProgrammesFolder();
    InstallAndActivate();
    // The list goes through the temporary folder, which does not exist.
    StartOptions options;
    options.args = {"uninstall", "auto"};
    options.workDir = "C:\\";
    options.extraEnv = {{"TEMP", "C:\\absent"}, {"TMP", "C:\\absent"}};
    Process uninstall = StartProcess(UnixToWindowsPath(SETUP_EXE), options);
    bool shown = true;
    EXPECT_EQ(WaitWatchingForWindows(uninstall, &shown), ExitStopped);
    EXPECT_FALSE(shown) << "an \"auto\" run showed a window";
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    EXPECT_NE(log.find("Arr\xEAt : Erreur d'entr\xE9"
                       "e/sortie "),
              std::string::npos)
        << log;
    ExpectInstalledAsArchived();
    ExpectAllLinks();
    ExpectUninstallEntry();
    EXPECT_TRUE(FileExists(std::string(InstallFolder) + "cle.txt"));
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS"));
    EXPECT_EQ(ShellFolder("Personal"), "P:\\");
}

// The uninstall checks the folder it removes as the installation checks
// it. Under Wine every folder belongs to the one administrator and no
// junction or link can be made: those refusals are shown natively through
// the decision tables; here a file stands where the folder should be.
TEST_F(SetupTest, AnUninstallWhoseFolderFailsTheInstallationsCheckStopsWithOne) {
    MakeFolders("C:\\program files\\");
    const std::string folder = InstallFolder.substr(0, InstallFolder.size() - 1);
    WriteFileBytes(folder, "not a folder");
    EXPECT_EQ(RunSetupAuto(nullptr, "", {"uninstall", "auto"}), ExitStopped);
    EXPECT_EQ(ReadFileBytes(folder), std::optional<std::string>("not a folder"));
    const std::string log = ReadFileBytes(RemovedLog).value_or("");
    for (const char* line : {"Arr\xEAt : Le dossier C:\\program files\\Palvex est un fichier : la "
                             "d\xE9sinstallation ne peut pas s'y faire.",
                             "Fin, code de sortie 1\r\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("D\xE9sinstallation de"), std::string::npos) << "stopped before it began";
}

TEST_F(SetupTest, AnUninstallThatRestoresNothingKeepsTheSavedPathAndEndsWithZero) {
    MakeProgrammesFolder();
    const std::string former = InstallAndActivate();
    // Another account runs it: its documents folder is not redirected.
    WriteRegString(HKEY_CURRENT_USER, ShellFolders, "personal", former);
    WriteRegString(HKEY_CURRENT_USER, UserShellFolders, "personal", former);
    const std::string saved = ReadFileBytes(std::string(InstallFolder) + "cle.txt").value_or("");

    EXPECT_EQ(RunSetupAuto(nullptr, "", {"uninstall", "auto"}), ExitComplete);
    for (const char* name : InstalledNames)
        EXPECT_FALSE(FileExists(std::string(InstallFolder) + name)) << name;
    EXPECT_FALSE(FileExists(std::string(InstallFolder) + "Setup.exe"));
    EXPECT_EQ(ReadFileBytes(std::string(InstallFolder) + "cle.txt"),
              std::optional<std::string>(saved));
    const std::string log = ReadFileBytes(InstallLog).value_or("");
    for (const char* step :
         {"Conserv\xE9 : cle.txt", "Dossier conserv\xE9", "Fin, code de sortie 0\r\n"}) {
        SCOPED_TRACE(step);
        EXPECT_NE(log.find(step), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("ajout\xE9 apr\xE8s l'installation) : cle.txt"), std::string::npos) << log;
}

TEST_F(SetupTest, AnUninstallWhileTheClientRunsSetsItAsideAndEndsWithZero) {
    MakeProgrammesFolder();
    ASSERT_EQ(RunSetupAuto(), ExitComplete);
    HWND form = WaitForClient();
    ASSERT_NE(form, nullptr);
    // Run from outside the folder: only the client is in use.
    EXPECT_EQ(RunSetupAuto(nullptr, "", {"uninstall", "auto"}), ExitComplete);
    EXPECT_FALSE(FileExists(std::string(InstallFolder) + "Palvex.exe"));
    // Set aside in the folder; only that name waits for the restart.
    EXPECT_TRUE(FileExists(std::string(InstallFolder) + "Palvex.exe.ancien1"));
    EXPECT_NE(PendingDeletions().find("Palvex\\Palvex.exe.ancien1|"), std::string::npos)
        << PendingDeletions();
    EXPECT_EQ(PendingDeletions().find("Palvex\\Palvex.exe|"), std::string::npos)
        << PendingDeletions();
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, UninstallKey));
    EXPECT_TRUE(IsWindow(form));
    EndClient(form);
}

} // namespace
