// What a fault costs: Setup.exe and the client of this build under Wine, one
// row per fault that can bite, each in a fresh prefix. A row prepares the
// workstation (a working, activated installation with the school's settings,
// or nothing), runs Setup with its fault, restarts the workstation
// (`wineboot -r` carries out the renames and deletions left for the
// restart) and starts the client as the logon does. What must hold: the
// former files stay where a run failed or was stopped, the new ones are in
// place where it was complete, the client starts, and nothing else changed
// (the prefix's files and the installation's registry values, less a named
// list).
//
// The rows, and why these: a damaged payload entry (the file being replaced
// is the client itself), the disk full while the new client is written, the
// temporary folder on another volume (an uninstall moving a running program
// aside, then an installation before the restart), and the run killed at
// named points: when the client's temporary file is created, when the
// complete file is renamed over the former one, and between the two renames
// of the swap of a running client; and the wait for another run of Setup
// that runs out. A run is killed by the test acting as its debugger, at a
// breakpoint on the system call with those file names, every run at the
// same point; the same breakpoint on the wait for the turn, which the test
// holds, makes that wait return as if its minutes had passed. Faults that
// cannot bite are not rows: a failure before the first file is touched (the
// archive not written to the drive's root) stops with an error box and
// changes nothing, which SetupTest shows.
#include "FileDates.h"
#include "SetupHarness.h"
#include "StoredArchive.h"
#include "WinDriver.h"
#include "ZipRead.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace filedates;
using namespace setupharness;
using namespace windriver;

namespace {

const char RunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Palvex";
const char UserShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const DWORD KilledExitCode = 99;

// The settings an administrator gave the workstation.
const char SchoolServer[] = "srv-ecole-jaures\r\n";

std::string FileNamePart(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

// ---- Setup.exe variants and runs ----------------------------------------------

// The payload with one byte in the middle of Palvex.exe's data flipped.
std::string PayloadWithADamagedClient() {
    std::string payload = ReadFileBytes(UnixToWindowsPath(PAYLOAD_ZIP)).value_or("");
    DirectoryCursor cursor{};
    const std::string path = UnixToWindowsPath(PAYLOAD_ZIP);
    std::uint64_t header = 0, compressed = 0;
    for (int result = ReadFirstEntry(path.c_str(), &cursor); result == 0;
         result = ReadNextEntry(&cursor)) {
        if (std::string(cursor.Name) == "Palvex.exe") {
            header = cursor.HeaderOffset;
            compressed = cursor.PackedSize;
        }
    }
    CloseDirectory(&cursor);
    EXPECT_GT(compressed, 0u) << "no Palvex.exe in the payload";
    // Local header: name length at 26, extra length at 28, data at 30 + both.
    const auto at16 = [&](std::uint64_t offset) {
        return std::uint8_t(payload[offset]) | (std::uint8_t(payload[offset + 1]) << 8);
    };
    const std::uint64_t data = header + 30 + at16(header + 26) + at16(header + 28);
    payload[data + compressed / 2] ^= 0x10;
    return payload;
}

long Wait(Process& process) {
    const auto code = process.waitForExit(SetupTimeoutMs);
    return code ? long(*code) : -1;
}

StartOptions SetupOptions(std::vector<std::string> args, const Environment& environment = {}) {
    StartOptions options;
    options.args = std::move(args);
    options.workDir = "C:\\";
    options.extraEnv = environment;
    return options;
}

long RunSetup(const std::string& program, std::vector<std::string> args,
              const Environment& environment = {}) {
    Process setup = StartProcess(program, SetupOptions(std::move(args), environment));
    return Wait(setup);
}

std::string BuiltSetup() {
    return UnixToWindowsPath(SETUP_EXE);
}

// The client that active.bat starts after a run, once it is up.
void EndTheClientActiveBatStarted() {
    WaitForTopLevelWindow(0, "TForm1", 20000);
    EndEveryClient();
}

// ---- The workstation before, after and between ---------------------------------

// A working installation, activated as "INSTALLER" leaves it, with the
// school's server in its settings.
void InstallActivateAndSet() {
    ASSERT_EQ(RunSetup(BuiltSetup(), {"auto"}), ExitComplete);
    EndTheClientActiveBatStarted();
    WriteRegString(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS", "\"" + Installed("Palvex.exe") + "\"");
    const std::string former =
        ReadRegString(HKEY_CURRENT_USER, ShellFolders, "Personal").value_or("");
    WriteFileBytes(Installed("cle.txt"), former + "\r\n");
    WriteRegString(HKEY_CURRENT_USER, ShellFolders, "Personal", "P:\\");
    WriteRegString(HKEY_CURRENT_USER, UserShellFolders, "Personal", "P:\\");
    WriteFileBytes(Installed("adresse_serveur.txt"), SchoolServer);
}

// The workstation restarts: its programs end, and Wine carries out the
// renames and deletions left for the restart.
void Restart() {
    EndEveryClient();
    StartOptions options;
    options.args = {"-r"};
    Process boot = StartProcess("C:\\windows\\system32\\wineboot.exe", options);
    EXPECT_TRUE(boot.waitForExit(SetupTimeoutMs).has_value()) << "wineboot -r did not end";
}

// Starts the client as the logon does, from the Run value; true when its
// window came up.
bool ClientStartsAtLogon() {
    const auto command = ReadRegString(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS");
    if (!command) return false;
    std::string program = *command;
    program.erase(std::remove(program.begin(), program.end(), '"'), program.end());
    StartOptions options;
    options.workDir = "C:\\windows\\system32";
    Process client = StartProcess(program, options);
    const bool up = WaitForTopLevelWindow(client.id(), "TForm1", ClientTimeoutMs) != nullptr;
    EndEveryClient();
    return up;
}

// Every file on drive C outside the Windows folder, with a digest of its
// bytes, and the registry values the installation touches.
using Snapshot = std::map<std::string, std::string>;

std::string Digest(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return std::to_string(bytes.size()) + ":" + std::to_string(hash);
}

// Windows names are compared without regard to case.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void AddFiles(const std::string& folder, Snapshot& snapshot) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (lstrcmpiA(path.c_str(), "C:\\windows") == 0) continue;
            snapshot[Lower(path + "\\")] = "folder";
            AddFiles(path + "\\", snapshot);
        } else {
            snapshot[Lower(path)] = Digest(ReadFileBytes(path).value_or(""));
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

Snapshot TakeSnapshot() {
    Snapshot snapshot;
    AddFiles("C:\\", snapshot);
    snapshot["HKLM\\...\\Run\\BREVALIS"] =
        ReadRegString(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS").value_or("<none>");
    for (const char* value : {"DisplayName", "DisplayVersion", "UninstallString",
                              "QuietUninstallString", "InstallLocation"})
        snapshot[std::string("HKLM\\...\\Uninstall\\Palvex\\") + value] =
            ReadRegString(HKEY_LOCAL_MACHINE, UninstallKey, value).value_or("<none>");
    snapshot["HKCU\\...\\Shell Folders\\Personal"] =
        ReadRegString(HKEY_CURRENT_USER, ShellFolders, "Personal").value_or("<none>");
    snapshot["HKCU\\...\\User Shell Folders\\Personal"] =
        ReadRegString(HKEY_CURRENT_USER, UserShellFolders, "Personal").value_or("<none>");
    return snapshot;
}

// The names whose entries differ between the two snapshots.
std::set<std::string> Changed(const Snapshot& before, const Snapshot& after) {
    std::set<std::string> changed;
    for (const auto& [name, value] : before) {
        const auto there = after.find(name);
        if (there == after.end() || there->second != value) changed.insert(name);
    }
    for (const auto& [name, value] : after)
        if (!before.count(name)) changed.insert(name);
    return changed;
}

std::string Listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += "\n  " + name;
    return text;
}

// The temporary files of an extraction in the installation folder.
std::vector<std::string> TemporaryFilesLeft() {
    std::vector<std::string> left;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((InstallFolder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return left;
    do {
        if (IsTemporaryName(found.cFileName)) left.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return left;
}

// ---- Unix mounts -----------------------------------------------------------------

// The prefix's folder for a Windows path on drive C.
std::string UnixPathOf(const std::string& windowsPath) {
    std::string path =
        EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/drive_c/" + windowsPath.substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    // Wine made the prefix's "Program Files"; the installation names it in
    // lower case, which Wine matches without regard to case.
    const std::string lower = "/drive_c/program files/";
    const auto at = path.find(lower);
    if (at != std::string::npos) path.replace(at, lower.size(), "/drive_c/Program Files/");
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// Runs a unix shell command and waits until it has ended. Wine does not
// tell when a unix program has finished, so the command makes a file last;
// programs are named by full path, as the unix side inherits the Windows
// PATH.
bool RunShell(const std::string& script) {
    static int serial = 0;
    const std::string done =
        EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/shell-done." + std::to_string(++serial);
    RunUnixProgram("Z:\\bin\\sh -c \"" + script + "; /usr/bin/touch '" + done + "'\"");
    return WaitUntil([&] { return FileExists(UnixToWindowsPath(done)); }, 30000);
}

// A tmpfs of `kilobytes` over the folder while the object lives.
class SmallVolume {
  public:
    SmallVolume(const std::string& windowsFolder, std::uint64_t kilobytes)
        : unixFolder_(UnixPathOf(windowsFolder)) {
        MakeFolders(windowsFolder);
        RunShell("/usr/bin/mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs '" +
                 unixFolder_ + "'");
        Mounted = RunShell("/usr/bin/mountpoint -q '" + unixFolder_ + "' && /usr/bin/touch '" +
                           unixFolder_ + "/.mounted'") &&
                  FileExists(windowsFolder + ".mounted");
        DeleteFileA((windowsFolder + ".mounted").c_str());
    }
    ~SmallVolume() { RunShell("/usr/bin/umount -l '" + unixFolder_ + "'"); }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    bool Mounted = false;

  private:
    std::string unixFolder_;
};

// ---- Stopping a run at a named point ---------------------------------------------

std::string ReadRemoteString(HANDLE process, DWORD64 address) {
    std::string text;
    char chunk[64];
    for (int i = 0; i < 16 && address != 0; ++i) {
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address + i * sizeof chunk),
                               chunk, sizeof chunk, &got) ||
            got == 0)
            break;
        const auto end = std::find(chunk, chunk + got, '\0');
        text.append(chunk, end);
        if (end != chunk + got) break;
    }
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           lstrcmpiA(text.substr(text.size() - end.size()).c_str(), end.c_str()) == 0;
}

// What becomes of one call of the watched function.
enum class AtCall {
    Proceed, // the call goes on
    Kill,    // the run ends there, before the call does anything
    TimeOut, // the call returns WAIT_TIMEOUT at once, as a wait that ran out
};

// Runs program as a debugger would, with a breakpoint on the kernel32
// function; decide sees each call's registers (the x64 convention: the
// arguments in Rcx, Rdx, R8) and the process. Answers true when a call was
// killed or timed out; *exitCode is the run's.
template <typename Decide>
bool RunUnderDebugger(const std::string& program, const std::vector<std::string>& args,
                      const char* function, Decide decide, DWORD* exitCode) {
    // The system's libraries lie at the same address in every process of
    // one architecture.
    const auto target =
        reinterpret_cast<DWORD64>(GetProcAddress(GetModuleHandleA("kernel32.dll"), function));
    if (target == 0) return false;
    std::string command = QuoteArgument(program);
    for (const std::string& arg : args)
        command += " " + QuoteArgument(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, "C:\\", &startup, &info))
        return false;
    CloseHandle(info.hThread);
    std::map<DWORD, HANDLE> threads;
    BYTE original = 0;
    bool armed = false;
    bool acted = false;
    const BYTE breakpoint = 0xCC;
    const auto write = [&](BYTE byte) {
        SIZE_T done = 0;
        WriteProcessMemory(info.hProcess, reinterpret_cast<LPVOID>(target), &byte, 1, &done);
        FlushInstructionCache(info.hProcess, reinterpret_cast<LPCVOID>(target), 1);
    };
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, SetupTimeoutMs)) {
            TerminateProcess(info.hProcess, 1);
            break;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            threads[event.dwThreadId] = event.u.CreateProcessInfo.hThread;
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case CREATE_THREAD_DEBUG_EVENT:
            threads[event.dwThreadId] = event.u.CreateThread.hThread;
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const auto address = reinterpret_cast<DWORD64>(record.ExceptionAddress);
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !armed) {
                // The loader's breakpoint: every import is resolved.
                SIZE_T done = 0;
                ReadProcessMemory(info.hProcess, reinterpret_cast<LPCVOID>(target), &original, 1,
                                  &done);
                write(breakpoint);
                armed = true;
            } else if (record.ExceptionCode == EXCEPTION_BREAKPOINT && address == target) {
                HANDLE thread = threads[event.dwThreadId];
                CONTEXT context{};
                context.ContextFlags = CONTEXT_FULL;
                GetThreadContext(thread, &context);
                switch (decide(info.hProcess, context)) {
                case AtCall::Kill:
                    TerminateProcess(info.hProcess, KilledExitCode);
                    acted = true;
                    break;
                case AtCall::TimeOut: {
                    // Return to the caller as the function would: the
                    // return address is on top of the stack.
                    DWORD64 back = 0;
                    SIZE_T done = 0;
                    ReadProcessMemory(info.hProcess, reinterpret_cast<LPCVOID>(context.Rsp), &back,
                                      sizeof back, &done);
                    context.Rip = back;
                    context.Rsp += 8;
                    context.Rax = WAIT_TIMEOUT;
                    SetThreadContext(thread, &context);
                    acted = true;
                    break;
                }
                case AtCall::Proceed:
                    // Step over the call's first instruction, then arm again.
                    write(original);
                    context.Rip = target;
                    context.EFlags |= 0x100;
                    SetThreadContext(thread, &context);
                    break;
                }
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) {
                write(breakpoint);
            } else {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        default:
            break;
        }
        const bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        if (ended) *exitCode = event.u.ExitProcess.dwExitCode;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (ended) break;
    }
    WaitForSingleObject(info.hProcess, SetupTimeoutMs);
    CloseHandle(info.hProcess);
    return acted;
}

// A call of the system that the run is stopped at: the function and the
// file names of its first two arguments (empty: any), with the flags of its
// third for MoveFileExA.
struct KillPoint {
    const char* Function; // "CreateFileA" or "MoveFileExA"
    std::string FirstEndsWith;
    std::string SecondEndsWith;
    DWORD MoveFlags = 0;
    // The first names a file of the driver's temporary form: its name is
    // drawn at random, so that only its form is known in advance.
    bool FirstIsTemporary = false;
};

// Runs program and ends it at the first call that matches the point, before
// the call does anything. Answers true when it was stopped there; the run
// otherwise goes to its end.
bool RunAndKillAt(const std::string& program, const std::vector<std::string>& args,
                  const KillPoint& point) {
    const bool move = std::string(point.Function) == "MoveFileExA";
    DWORD exitCode = 0;
    return RunUnderDebugger(
        program, args, point.Function,
        [&](HANDLE process, const CONTEXT& context) {
            const std::string first = ReadRemoteString(process, context.Rcx);
            const std::string second = move ? ReadRemoteString(process, context.Rdx) : "";
            const bool matches =
                EndsWith(first, point.FirstEndsWith) &&
                (!point.FirstIsTemporary || IsTemporaryName(FileNamePart(first).c_str())) &&
                EndsWith(second, point.SecondEndsWith) &&
                (!move || DWORD(context.R8) == point.MoveFlags);
            return matches ? AtCall::Kill : AtCall::Proceed;
        },
        &exitCode);
}

// The lock file and the time limit of the wait for another run
// (Deployment.h).
const char TurnLock[] = "C:\\windows\\Palvex-Setup.lock";
const DWORD TurnWaitLimitMs = 5 * 60 * 1000;

// Runs program while the test holds the turn, as a run of Setup holds it;
// its wait for the turn runs out at once instead of after its limit.
// Answers the run's exit code, -1 when it never waited so.
long RunWhoseWaitRunsOut(const std::string& program, const std::vector<std::string>& args) {
    HANDLE turn = CreateFileA(TurnLock, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(turn, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD exitCode = 0;
    const bool timedOut = RunUnderDebugger(
        program, args, "WaitForSingleObject",
        [](HANDLE, const CONTEXT& context) {
            return DWORD(context.Rdx) == TurnWaitLimitMs ? AtCall::TimeOut : AtCall::Proceed;
        },
        &exitCode);
    if (turn != INVALID_HANDLE_VALUE) CloseHandle(turn);
    return timedOut ? long(exitCode) : -1;
}

// ---- The table -------------------------------------------------------------------

enum class Fault {
    DamagedClientUpgrade,      // Palvex.exe of the payload damaged, over a working installation
    DamagedClientFirstInstall, // the same on a fresh workstation
    DiskFullUpgrade,           // the folder's volume too small for the new client beside the old
    TempOnAnotherVolume,       // uninstall with a running client, then a new installation
    KilledAtCreation,          // stopped as the extraction's first temporary file is created
    KilledAtRename,            // stopped as the complete client is renamed over the former
    KilledInTheSwap,           // stopped between the two renames of a running client's swap
    WaitForTurnRunsOut,        // another run of Setup holds the turn past the wait's limit
};

struct Row {
    const char* Name;
    Fault What;
};

const Row Rows[] = {
    {"DamagedClientUpgrade", Fault::DamagedClientUpgrade},
    {"DamagedClientFirstInstall", Fault::DamagedClientFirstInstall},
    {"DiskFullUpgrade", Fault::DiskFullUpgrade},
    {"TempOnAnotherVolume", Fault::TempOnAnotherVolume},
    {"KilledAtCreation", Fault::KilledAtCreation},
    {"KilledAtRename", Fault::KilledAtRename},
    {"KilledInTheSwap", Fault::KilledInTheSwap},
    {"WaitForTurnRunsOut", Fault::WaitForTurnRunsOut},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.Name;
}

class Faults : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        MakeFolders(ReadRegString(HKEY_CURRENT_USER, ShellFolders, "Desktop").value_or(""));
        MakeFolders(ReadRegString(HKEY_CURRENT_USER, ShellFolders, "Start Menu").value_or("") +
                    "\\Programmes");
    }
    void TearDown() override { EndEveryClient(); }

    // After an upgrade that failed or stopped: what the workstation had is
    // there, the restart keeps it, the client starts with the school's
    // settings; besides `allowed`, nothing changed.
    void ExpectTheFormerInstallation(const Snapshot& before, std::set<std::string> allowed) {
        EndEveryClient();
        Restart();
        allowed.insert(InstallLog);
        std::set<std::string> changed = Changed(before, TakeSnapshot());
        for (const std::string& name : allowed)
            changed.erase(Lower(name));
        // Every run makes the shortcuts again, and a shortcut records its
        // target's file times: that of a file the run replaced changes.
        for (auto name = changed.begin(); name != changed.end();)
            name = name->size() > 4 && name->compare(name->size() - 4, 4, ".lnk") == 0
                       ? changed.erase(name)
                       : std::next(name);
        EXPECT_TRUE(changed.empty()) << "changed:" << Listed(changed);
        EXPECT_TRUE(TemporaryFilesLeft().empty());
        EXPECT_EQ(ReadFileBytes(Installed("adresse_serveur.txt")),
                  std::optional<std::string>(SchoolServer));
        EXPECT_TRUE(ClientStartsAtLogon()) << "the client does not start at logon";
    }

    // After a complete run over the former installation.
    void ExpectTheNewClient() {
        EndEveryClient();
        Restart();
        EXPECT_FALSE(IsMarkedOld(Installed("Palvex.exe"))) << "the former client stayed";
        EXPECT_EQ(ReadFileBytes(Installed("Palvex.exe")),
                  ReadFileBytes(UnixToWindowsPath(PALVEX_EXE)));
        EXPECT_TRUE(TemporaryFilesLeft().empty());
        EXPECT_EQ(ReadFileBytes(Installed("adresse_serveur.txt")),
                  std::optional<std::string>(SchoolServer));
        EXPECT_TRUE(ClientStartsAtLogon()) << "the client does not start at logon";
    }
};

TEST_P(Faults, CostNoWorkingFile) {
    const Row& row = GetParam();
    const std::string log = InstallLog;
    switch (row.What) {
    case Fault::DamagedClientUpgrade: {
        const std::string setup = SetupCarrying("C:\\damaged", PayloadWithADamagedClient());
        InstallActivateAndSet();
        const Snapshot before = TakeSnapshot();
        EXPECT_EQ(RunSetup(setup, {"auto"}), ExitIncomplete);
        EndTheClientActiveBatStarted();
        const std::string text = ReadFileBytes(log).value_or("");
        EXPECT_NE(text.find("Version pr\xE9"
                            "c\xE9"
                            "dente conserv\xE9"
                            "e : Palvex.exe"),
                  std::string::npos)
            << text;
        // The uninstall copy is the run's own Setup.exe, as after any run.
        ExpectTheFormerInstallation(before, {Installed("Setup.exe")});
        break;
    }
    case Fault::DamagedClientFirstInstall: {
        const std::string setup = SetupCarrying("C:\\damaged", PayloadWithADamagedClient());
        EXPECT_EQ(RunSetup(setup, {"auto"}), ExitIncomplete);
        EXPECT_FALSE(FileExists(Installed("Palvex.exe")));
        EXPECT_TRUE(TemporaryFilesLeft().empty());
        Restart();
        EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, RunKey, "BREVALIS"));
        const std::string text = ReadFileBytes(log).value_or("");
        EXPECT_NE(text.find("Fichier non install\xE9 : Palvex.exe"), std::string::npos) << text;
        EXPECT_NE(text.find("Fin, code de sortie 2"), std::string::npos) << text;
        break;
    }
    case Fault::DiskFullUpgrade: {
        // Room for the installation (every file in 4 KiB pages), its log and
        // half the new client: not for the new client beside the old.
        std::uint64_t pages = 4;
        for (const std::string& file : {UnixToWindowsPath(PALVEX_EXE), BuiltSetup()})
            pages += (ReadFileBytes(file).value_or("").size() + 4095) / 4096;
        pages += 4 * 4; // the settings and batch files
        const std::uint64_t client = ReadFileBytes(UnixToWindowsPath(PALVEX_EXE))->size();
        SmallVolume volume(InstallFolder, pages * 4 + client / 2 / 1024);
        ASSERT_TRUE(volume.Mounted) << "no tmpfs over " << UnixPathOf(InstallFolder);
        InstallActivateAndSet();
        ASSERT_TRUE(FileExists(Installed("Palvex.exe")));
        const Snapshot before = TakeSnapshot();
        EXPECT_EQ(RunSetup(BuiltSetup(), {"auto"}), ExitIncomplete);
        EndTheClientActiveBatStarted();
        const std::string text = ReadFileBytes(log).value_or("");
        EXPECT_NE(text.find("Fichier non install\xE9 : Palvex.exe"), std::string::npos) << text;
        ExpectTheFormerInstallation(before, {});
        break;
    }
    case Fault::TempOnAnotherVolume: {
        InstallActivateAndSet();
        StartOptions clientOptions;
        clientOptions.workDir = InstallFolder;
        Process client = StartProcess(Installed("Palvex.exe"), clientOptions);
        ASSERT_NE(WaitForTopLevelWindow(client.id(), "TForm1", ClientTimeoutMs), nullptr);
        // TEMP on the Unix side's tmpfs: a rename from the installation's
        // volume to it fails with ERROR_NOT_SAME_DEVICE, as on Windows.
        const std::string temp =
            "Z:\\dev\\shm\\brevalis-fault-" + std::to_string(GetCurrentProcessId());
        MakeFolders(temp);
        const Environment environment = {{"TEMP", temp}, {"TMP", temp}};
        EXPECT_EQ(RunSetup(Installed("Setup.exe"), {"uninstall", "auto"}, environment),
                  ExitComplete);
        RemoveTree(temp);
        // What the README says an uninstall leaves until the restart: the
        // files in use, set aside in the folder.
        std::set<std::string> left;
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA((InstallFolder + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    left.insert(Lower(found.cFileName));
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(left, (std::set<std::string>{"palvex.exe.ancien1", "setup.exe.ancien1"}))
            << Listed(left);
        // An administrator installs again before the restart.
        EXPECT_EQ(RunSetup(BuiltSetup(), {"auto"}), ExitComplete);
        EndTheClientActiveBatStarted();
        Restart();
        for (const char* name : {"Palvex.exe", "Setup.exe", "active.bat", "desactive.bat",
                                 "adresse_serveur.txt", "disques.txt"})
            EXPECT_TRUE(FileExists(Installed(name))) << name << " went at the restart";
        EXPECT_EQ(ReadFileBytes(Installed("Palvex.exe")),
                  ReadFileBytes(UnixToWindowsPath(PALVEX_EXE)));
        EXPECT_FALSE(FileExists(Installed("Palvex.exe.ancien1")));
        break;
    }
    case Fault::WaitForTurnRunsOut: {
        InstallActivateAndSet();
        const Snapshot before = TakeSnapshot();
        const std::string formerLog = ReadFileBytes(log).value_or("");
        EXPECT_EQ(RunWhoseWaitRunsOut(BuiltSetup(), {"auto"}), ExitStopped);
        // The run stopped before it changed anything: its lines are in the
        // Windows folder, the installation's log is as it was.
        EXPECT_EQ(ReadFileBytes(log).value_or(""), formerLog);
        const std::string text = ReadFileBytes("C:\\windows\\Palvex-Setup.log").value_or("");
        EXPECT_NE(text.find("Arr\xEAt : Une autre ex\xE9"
                            "cution de Setup n'a pas fini en 5 minutes"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Fin, code de sortie 1"), std::string::npos) << text;
        ExpectTheFormerInstallation(before, {});
        break;
    }
    case Fault::KilledAtCreation:
    case Fault::KilledAtRename:
    case Fault::KilledInTheSwap: {
        InstallActivateAndSet();
        ASSERT_TRUE(MarkAsOld(Installed("Palvex.exe")));
        Process client;
        if (row.What == Fault::KilledInTheSwap) {
            StartOptions clientOptions;
            clientOptions.workDir = InstallFolder;
            client = StartProcess(Installed("Palvex.exe"), clientOptions);
            ASSERT_NE(WaitForTopLevelWindow(client.id(), "TForm1", ClientTimeoutMs), nullptr);
        }
        const KillPoint point =
            row.What == Fault::KilledAtCreation ? KillPoint{"CreateFileA", "", "", 0, true}
            : row.What == Fault::KilledAtRename
                ? KillPoint{"MoveFileExA", "", "\\Palvex.exe", MOVEFILE_REPLACE_EXISTING, true}
                : KillPoint{"MoveFileExA", "", "\\Palvex.exe", 0, true};
        const Snapshot before = TakeSnapshot();
        ASSERT_TRUE(RunAndKillAt(BuiltSetup(), {"auto"}, point)) << "the run never got there";
        if (row.What == Fault::KilledInTheSwap) {
            // Between the renames: the running client is set aside.
            EXPECT_FALSE(FileExists(Installed("Palvex.exe")));
            EXPECT_TRUE(IsMarkedOld(Installed("Palvex.exe.ancien1")));
        } else {
            EXPECT_TRUE(IsMarkedOld(Installed("Palvex.exe")));
        }
        if (row.What == Fault::KilledAtCreation) {
            // Nothing was put in place: the former installation as it was,
            // less the archive the run left on the drive's root.
            ExpectTheFormerInstallation(before, {"C:\\TqSetup.dat"});
            break;
        }
        if (row.What == Fault::KilledAtRename) {
            // The complete client stays under the name its run drew; the
            // next run's sweep knows it by its form alone.
            EXPECT_EQ(TemporaryFilesLeft().size(), 1u);
        }
        // The next run clears up and completes the upgrade.
        EXPECT_EQ(RunSetup(BuiltSetup(), {"auto"}), ExitComplete);
        EndTheClientActiveBatStarted();
        const std::string text = ReadFileBytes(log).value_or("");
        if (row.What == Fault::KilledAtRename) {
            EXPECT_NE(text.find("Fichier temporaire d'une ex\xE9"
                                "cution interrompue supprim\xE9 : ~tq"),
                      std::string::npos)
                << text;
        }
        if (row.What == Fault::KilledInTheSwap) {
            EXPECT_NE(text.find("remise en place"), std::string::npos) << text;
        }
        ExpectTheNewClient();
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.Name);
                         });

// What another program can do to the temporary archive while the run reads
// it, seen with the run stopped where the new client takes its place: open
// it to read, as the extraction does, but not to write, whatever it shares;
// and nobody can delete it or rename it. Wine enforces share modes but not
// access rights: the archive's administrators-only rights are read back
// only where Wine keeps security descriptors.
TEST(TemporaryArchive, IsHeldReadOnlyWhileTheRunReadsIt) {
    MakeFolders(ReadRegString(HKEY_CURRENT_USER, ShellFolders, "Desktop").value_or(""));
    MakeFolders(ReadRegString(HKEY_CURRENT_USER, ShellFolders, "Start Menu").value_or("") +
                "\\Programmes");
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    bool observed = false;
    DWORD writeError = 0;
    DWORD deleteError = 0;
    bool readable = false;
    DWORD exitCode = 0;
    RunUnderDebugger(
        BuiltSetup(), {"auto"}, "MoveFileExA",
        [&](HANDLE process, const CONTEXT& context) {
            if (observed || !EndsWith(ReadRemoteString(process, context.Rdx), "\\Palvex.exe"))
                return AtCall::Proceed;
            observed = true;
            HANDLE writer = CreateFileA(TempArchive, GENERIC_WRITE, shareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            writeError = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
            HANDLE reader = CreateFileA(TempArchive, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            readable = reader != INVALID_HANDLE_VALUE;
            if (readable) CloseHandle(reader);
            deleteError = DeleteFileA(TempArchive) ? 0 : GetLastError();
            return AtCall::Proceed;
        },
        &exitCode);
    ASSERT_TRUE(observed) << "the run never put the client in place";
    EXPECT_EQ(writeError, DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(readable) << "the extraction could not read the archive by its name";
    EXPECT_NE(deleteError, DWORD(0)) << "the archive was deleted under the run";
    EXPECT_EQ(exitCode, DWORD(ExitComplete));
    EXPECT_FALSE(FileExists(TempArchive));
}

} // namespace
