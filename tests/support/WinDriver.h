// A small driver for end-to-end tests of our Windows programs under Wine:
// it starts a program, finds its windows and controls, reads what they show,
// clicks and types like a user, handles the standard message boxes and looks
// at the registry and files that the program leaves behind.
//
// The driver is meant to run as a console program: a session log-off ends
// every windowed process of the prefix, and the tests must outlive it.
// Waiting is always a poll with a time-out, never a fixed sleep.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../common/UniqueAny.h"
#include "../../common/UniqueFile.h"

namespace windriver {

using ::UniqueHandle;
using UniqueRegKey = UniqueAny<CloseWith<HKEY, decltype(&RegCloseKey), RegCloseKey>>;

// Default patience for anything a program should do "at once". Only a
// failing wait lasts that long, so it is set for a machine that runs three
// Wine tests beside a compile (a message box took 19 s to come there with
// the earlier 10 s), not for an idle one.
constexpr DWORD kDefaultTimeoutMs = 30000;

// ---------------------------------------------------------------------------
// Processes

using Environment = std::vector<std::pair<std::string, std::string>>;

struct StartOptions {
    std::vector<std::string> args; // quoted as needed, after the program's path
    std::string workDir;           // empty: the driver's own current folder
    Environment extraEnv;          // added to (or replacing in) the driver's environment
    bool showWindow = true;
};

// A started process; ends it (hard) on destruction if it still runs, so that
// a failing test leaves nothing behind.
class Process {
  public:
    Process() = default;
    Process(UniqueHandle process, DWORD id) : process_(std::move(process)), id_(id) {}
    Process(Process&&) = default;
    Process& operator=(Process&&) = default;
    ~Process();

    DWORD id() const { return id_; }
    HANDLE handle() const { return process_.get(); }
    bool running() const;
    // The exit code once the process has ended within the time-out.
    std::optional<DWORD> waitForExit(DWORD timeoutMs = kDefaultTimeoutMs) const;
    void terminate();

  private:
    UniqueHandle process_;
    DWORD id_ = 0;
};

// Starts `program` (a Windows path); throws std::runtime_error on failure.
Process StartProcess(const std::string& program, const StartOptions& options = {});

// Quotes one argument the way the C run time splits a command line.
std::string QuoteArgument(const std::string& arg);

// ---------------------------------------------------------------------------
// Windows and controls

std::string ClassName(HWND window);
DWORD ProcessOf(HWND window);

// Top-level windows of a process (0: of any process) with this class name
// (empty: any class), visible or not.
std::vector<HWND> TopLevelWindows(DWORD processId, const std::string& className);

// Ends the process that owns the window and waits for it; false when it
// cannot be opened.
bool EndProcessOf(HWND window, DWORD timeoutMs = 10000);

// Waits for the process's end while watching for a visible top-level window
// of it; answers the exit code once it ended within the time-out, and sets
// *shown when a window of it was on screen meanwhile (a run that must wait
// for nobody).
std::optional<DWORD> WaitForExitWatchingWindows(const Process& process, DWORD timeoutMs,
                                                bool* shown);

// Polls for a visible top-level window of the process with this class.
HWND WaitForTopLevelWindow(DWORD processId, const std::string& className,
                           DWORD timeoutMs = kDefaultTimeoutMs);

// The descendant with this control identifier (at any depth), or null.
HWND ChildById(HWND parent, int id);

// Every descendant window, in the order the system enumerates them.
std::vector<HWND> Descendants(HWND parent);

// The window's text as the window itself reports it (WM_GETTEXT), so edit
// boxes give their content even across processes.
std::string WindowText(HWND window);
RECT ScreenRect(HWND window);
// The rectangle of `window` relative to the top-left corner of `reference`.
RECT RectRelativeTo(HWND window, HWND reference);
bool IsShown(HWND window); // WS_VISIBLE of the window and all its parents
bool IsChecked(HWND window);
HWND FocusOf(DWORD processId); // the control with the input focus of that process's thread

// Polls `predicate` until it holds or the time-out runs out; pumps the
// driver's own messages meanwhile.
template <typename Predicate>
bool WaitUntil(Predicate predicate, DWORD timeoutMs = kDefaultTimeoutMs);

// Processes the driver's own pending messages (for its own test windows).
void PumpOwnMessages();
void Pause(DWORD ms); // pumps while waiting

// ---------------------------------------------------------------------------
// Input, through SendInput like a real user: it goes to the foreground window

void MoveMouseTo(POINT screenPoint);
void ClickAt(POINT screenPoint);
void ClickCentre(HWND window);
// Posts a click to the window at its centre without moving the mouse;
// for windows that must not take the foreground first.
void PostClick(HWND window);
void PressKey(WORD virtualKey, const std::vector<WORD>& modifiers = {});
void TypeText(const std::string& text); // printable ASCII and Latin-1 as characters
bool BringToFront(HWND window);

// ---------------------------------------------------------------------------
// Standard message boxes

struct MessageBoxSeen {
    HWND box = nullptr;
    std::string caption;
    std::string text; // the static control 0xFFFF, in the ANSI code page
};

std::vector<HWND> MessageBoxesOf(DWORD processId);
std::optional<MessageBoxSeen> WaitForMessageBox(DWORD processId,
                                                DWORD timeoutMs = kDefaultTimeoutMs);
MessageBoxSeen ReadMessageBox(HWND box);
// Presses the box's OK button (id 1 or 2).
void CloseMessageBox(HWND box);

// ---------------------------------------------------------------------------
// Registry (the prefix's own, of the process running the driver)

// `view` may add KEY_WOW64_32KEY or KEY_WOW64_64KEY to read one view of a
// 64-bit system's registry.
std::optional<std::string> ReadRegString(HKEY root, const std::string& key, const std::string& name,
                                         REGSAM view = 0);
bool RegValueExists(HKEY root, const std::string& key, const std::string& name);
void WriteRegString(HKEY root, const std::string& key, const std::string& name,
                    const std::string& value);
void DeleteRegValue(HKEY root, const std::string& key, const std::string& name);

// ---------------------------------------------------------------------------
// Files

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
std::optional<std::string> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
void CopyFileTo(const std::string& from, const std::string& to);
void MakeFolders(const std::string& path);
void RemoveTree(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// A Windows path for a unix path: Wine's Z: drive maps the unix root.
std::string UnixToWindowsPath(const std::string& unixPath);
std::string EnvironmentValue(const std::string& name);

// ---------------------------------------------------------------------------
// Pictures

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::string ToString(const Rgb& colour);
Rgb RgbOf(std::uint32_t hex); // 0xRRGGBB

// A decoded binary PPM (P6, maxval 255) as written by ImageMagick.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // RGB, rows top to bottom
    Rgb at(int x, int y) const;
};
std::optional<Picture> ParsePpm(const std::string& bytes);

// Runs a unix program (Wine starts ELF files given by their Z: path) and
// waits for it; Wine does not report such a program's exit code, so callers
// check its output instead.
bool RunUnixProgram(const std::string& commandLine, DWORD timeoutMs = 30000);

// ---------------------------------------------------------------------------

template <typename Predicate> bool WaitUntil(Predicate predicate, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (predicate()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        Pause(20);
    }
}

} // namespace windriver
