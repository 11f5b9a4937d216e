// The test driver's Windows side; see WinDriver.h for what each piece is for.
#include "WinDriver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace windriver {

namespace {

// Reports a failed call by throwing std::runtime_error with the thread's last error code added to
// `what`; it does not return to its caller.
[[noreturn]] void Fail(const std::string& what) {
    // Taken before the message is put together, since later calls may change the thread's last
    // error.
    const DWORD error = GetLastError();
    throw std::runtime_error(what + " (error " + std::to_string(error) + ")");
}

// The driver's environment with `extra` merged in, as a CreateProcess block.
std::string EnvironmentBlock(const Environment& extra) {
    // Maps the upper-case name to the whole "name=value" text; `order` keeps the keys in the order
    // in which they first came.
    std::map<std::string, std::string> upper; // Windows names ignore case
    std::vector<std::string> order;
    // A name met again, in whatever case, replaces the earlier entry at its old place: "Path=a"
    // followed by PATH with value b leaves just "PATH=b".
    auto put = [&](const std::string& name, const std::string& value) {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), ::toupper);
        auto found = upper.find(key);
        if (found == upper.end()) {
            upper[key] = name + "=" + value;
            order.push_back(key);
        } else {
            found->second = name + "=" + value;
        }
    };
    LPCH block = GetEnvironmentStringsA();
    // The block is a run of zero-terminated strings closed by an empty one, so each step skips a
    // string and its terminator.
    for (const char* entry = block; *entry; entry += std::strlen(entry) + 1) {
        // Searching from the second character splits "=C:=C:\work" into the name "=C:" and the
        // value "C:\work".
        const char* eq = std::strchr(entry + 1, '='); // "=C:" style names start with '='
        if (!eq) continue;
        put(std::string(entry, eq), eq + 1);
    }
    FreeEnvironmentStringsA(block);
    // Merged last, so that these values win over the inherited ones.
    for (const auto& [name, value] : extra)
        put(name, value);
    std::string out;
    for (const auto& key : order) {
        out += upper[key];
        out.push_back('\0');
    }
    // A second zero behind the last entry's own one marks the end of the block.
    out.push_back('\0');
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Processes

Process::~Process() {
    // A program still running does not outlive its Process object. Without a handle running() is
    // false, and nothing happens.
    terminate();
}

// A wait of 0 ms only asks for the state: WAIT_TIMEOUT means that the process has not ended yet.
bool Process::running() const {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

// None stands for three cases: no process, still running at the time limit, or an exit code that
// cannot be read.
std::optional<DWORD> Process::waitForExit(DWORD timeoutMs) const {
    if (!process_) return std::nullopt;
    // Pump while waiting: the program may send messages to the driver's windows.
    const bool ended = WaitUntil(
        [&] { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }, timeoutMs);
    if (!ended) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return code;
}

// TerminateProcess only starts the ending, hence the wait of up to 5 seconds. The handle is kept,
// so waitForExit can still fetch the exit code, 255 for a program ended here.
void Process::terminate() {
    if (running()) {
        TerminateProcess(process_.get(), 255);
        WaitForSingleObject(process_.get(), 5000);
    }
}

// Quotes by the rules with which the Microsoft C runtime splits a command line: backslashes are
// literal unless a quote follows them. An argument without blanks or quotes passes unchanged; an
// empty one becomes "" so that it still counts as an argument.
std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and one more escapes the quote itself: one
        // backslash and a quote become three backslashes and a quote. Before another character
        // they stay as they are.
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

// Starts the program with the driver's environment plus extraEnv and hands its process handle to
// the returned Process, whose destructor ends it. Throws through Fail when the start fails.
Process StartProcess(const std::string& program, const StartOptions& options) {
    std::string commandLine = QuoteArgument(program);
    for (const auto& arg : options.args)
        commandLine += " " + QuoteArgument(arg);
    std::string environment = EnvironmentBlock(options.extraEnv);
    // CreateProcessA takes the command line through a non-const pointer, so it gets a
    // zero-terminated copy of its own.
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = options.showWindow ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION info{};
    // No handles are inherited, and an empty workDir leaves the program in the driver's current
    // folder.
    if (!CreateProcessA(
            program.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, environment.data(),
            options.workDir.empty() ? nullptr : options.workDir.c_str(), &startup, &info))
        Fail("CreateProcess " + commandLine);
    // Only the process handle is needed later; closing the thread's handle does not stop the
    // thread.
    CloseHandle(info.hThread);
    return Process(UniqueHandle(info.hProcess), info.dwProcessId);
}

// ---------------------------------------------------------------------------
// Windows and controls

std::string ClassName(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Gives 0 when the window no longer exists.
DWORD ProcessOf(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    return id;
}

namespace {

// What the enumeration looks for and finds, passed through the LPARAM. A processId of 0 matches
// windows of every process, and an empty class name matches every class; className points to the
// caller's string, which must last until the enumeration ends.
struct WindowQuery {
    DWORD processId;
    const std::string* className;
    std::vector<HWND> found;
};

// Enumeration callbacks are stdcall: a lambda converts only to the default
// calling convention, which differs on 32-bit x86.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    if ((query->processId == 0 || ProcessOf(window) == query->processId) &&
        (query->className->empty() || ClassName(window) == *query->className))
        query->found.push_back(window);
    // TRUE keeps the enumeration going, so that all matches are collected.
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

} // namespace

// Includes hidden windows; callers that want visible ones test for that themselves. EnumWindows
// makes its callbacks before it returns, so the query can live on the stack.
std::vector<HWND> TopLevelWindows(DWORD processId, const std::string& className) {
    WindowQuery query{processId, &className, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// Waits for the end of the process and notes on the way whether it had a visible window. Once set,
// *shown stays true even if the window goes away. The result is none when the process is still
// running at the time limit.
std::optional<DWORD> WaitForExitWatchingWindows(const Process& process, DWORD timeoutMs,
                                                bool* shown) {
    *shown = false;
    WaitUntil(
        [&] {
            for (HWND window : TopLevelWindows(process.id(), ""))
                if (IsWindowVisible(window)) *shown = true;
            return !process.running();
        },
        timeoutMs);
    return process.waitForExit(0);
}

bool EndProcessOf(HWND window, DWORD timeoutMs) {
    // SYNCHRONIZE is needed for the wait below, PROCESS_TERMINATE for ending the process.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ProcessOf(window));
    if (!process) return false;
    UniqueHandle owner(process);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, timeoutMs);
    // True tells that the process could be opened, not that it ended within timeoutMs.
    return true;
}

// Takes the first visible match; nullptr when none turns up in time. An empty className accepts a
// window of any class.
HWND WaitForTopLevelWindow(DWORD processId, const std::string& className, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND w : TopLevelWindows(processId, className))
                if (IsWindowVisible(w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

// EnumChildWindows goes down through all levels, so children of children are in the list too.
std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Searches nested children as well, where GetDlgItem would see only the direct ones. With a
// repeated id the first in enumeration order is taken.
HWND ChildById(HWND parent, int id) {
    for (HWND w : Descendants(parent))
        if (GetDlgCtrlID(w) == id) return w;
    return nullptr;
}

// Sends WM_GETTEXT itself, because GetWindowText does not fetch the text of a control in another
// process. The timeouts keep a hung program from blocking the driver; if the length query fails,
// "?" stands for a title that the system still knows of.
std::string WindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return GetWindowTextLengthA(window) ? "?" : "";
    // One more than the length, for the terminator that WM_GETTEXT writes.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    // Cuts off the terminator and also allows for a text that changed between the two messages:
    // with length 5 and only 3 characters copied, 3 remain. If the second message fails, copied is
    // 0 and the text is empty.
    text.resize(std::min<size_t>(copied, length));
    return text;
}

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// Measured from the reference's outer corner, frame included, not from its client area. A window
// at (110, 220) with a reference at (100, 200) gives left 10 and top 20; the size is unchanged.
RECT RectRelativeTo(HWND window, HWND reference) {
    RECT r = ScreenRect(window);
    const RECT base = ScreenRect(reference);
    OffsetRect(&r, -base.left, -base.top);
    return r;
}

// IsWindowVisible also takes the parents into account: a control in a hidden window does not count
// as shown.
bool IsShown(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

// The third, indeterminate state counts as not checked, and so does a window that does not answer
// in time.
bool IsChecked(HWND window) {
    DWORD_PTR state = 0;
    SendMessageTimeoutA(window, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    return state == BST_CHECKED;
}

// GetFocus knows only the calling thread's windows, so this asks each thread that owns a top-level
// window of the process, and takes the first focus found.
HWND FocusOf(DWORD processId) {
    for (HWND top : TopLevelWindows(processId, "")) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) && info.hwndFocus)
            return info.hwndFocus;
    }
    return nullptr;
}

// Handles what is already queued and returns; PeekMessageA does not wait for more.
void PumpOwnMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Waits while still serving the driver's own windows, which a plain Sleep would leave unanswered.
// The messages are pumped even for 0 ms.
void Pause(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        PumpOwnMessages();
        // Wakes for new input or after 10 ms, whichever is first. The unsigned difference below
        // stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 makes 32 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
    PumpOwnMessages();
}

// ---------------------------------------------------------------------------
// Input

namespace {

void SendOne(INPUT input) {
    // SendInput returns the number of events it put into the input stream, so anything but 1 is a
    // failure.
    if (SendInput(1, &input, sizeof input) != 1) Fail("SendInput");
}

// The position stays 0 and counts only with a move flag; button events happen wherever the cursor
// is.
INPUT MouseInput(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    return in;
}

INPUT KeyInput(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // Keys of the extended set: the system tells them apart by this flag.
    switch (vk) {
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        // Without the flag, keys such as the arrows would pass for those of the numeric keypad,
        // which share their scan codes.
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    default:
        break;
    }
    return in;
}

} // namespace

void MoveMouseTo(POINT p) {
    // Absolute coordinates run from 0 to 65535 over the primary screen.
    INPUT in = MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Adds half the width and divides by width - 1, so that the last pixel reaches the end of the
    // range. At width 1920, x = 0 gives 0, x = 960 gives 32785 and x = 1919 gives 65535. A width
    // of 1 or less divides by 1.
    in.mi.dx = static_cast<LONG>((p.x * 65535 + width / 2) / (width > 1 ? width - 1 : 1));
    in.mi.dy = static_cast<LONG>((p.y * 65535 + height / 2) / (height > 1 ? height - 1 : 1));
    SendOne(in);
    Pause(30);
}

void ClickAt(POINT p) {
    // Come from beside the target, as a hand does: a control that follows
    // the mouse sees it arrive even when the cursor already rested there.
    MoveMouseTo({p.x + 3, p.y + 2});
    MoveMouseTo(p);
    Pause(50);
    // The button events carry no position, so the move to p must come first. The pauses give the
    // target time to handle each step.
    SendOne(MouseInput(MOUSEEVENTF_LEFTDOWN));
    Pause(60);
    SendOne(MouseInput(MOUSEEVENTF_LEFTUP));
    Pause(50);
}

void ClickCentre(HWND window) {
    const RECT r = ScreenRect(window);
    ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Posts the messages straight to the window: the real cursor stays where it is, the window need
// not be in front, and the call returns before the click is handled.
void PostClick(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    // Mouse messages carry client coordinates; the client rectangle starts at (0, 0), so half of
    // right and bottom is the centre.
    const LPARAM at = MAKELPARAM((r.right) / 2, (r.bottom) / 2);
    PostMessageA(window, WM_MOUSEMOVE, 0, at);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(window, WM_LBUTTONUP, 0, at);
}

// Modifiers go down in the given order and come up in reverse. With {VK_CONTROL, VK_SHIFT} and
// 'S': Ctrl, Shift and S down, then S, Shift and Ctrl up.
void PressKey(WORD virtualKey, const std::vector<WORD>& modifiers) {
    for (WORD m : modifiers)
        SendOne(KeyInput(m, false));
    SendOne(KeyInput(virtualKey, false));
    SendOne(KeyInput(virtualKey, true));
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        SendOne(KeyInput(*m, true));
    Pause(50);
}

void TypeText(const std::string& text) {
    // Unsigned, so that a byte such as 0xE9 becomes the code unit 0x00E9 and is not sign-extended
    // to 0xFFE9.
    for (unsigned char c : text) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wScan = c; // Windows-1252 and Unicode agree on Latin-1 letters
        in.ki.dwFlags = KEYEVENTF_UNICODE;
        SendOne(in);
        in.ki.dwFlags |= KEYEVENTF_KEYUP;
        SendOne(in);
    }
    Pause(50);
}

// Windows may refuse a change of the foreground window, so success is judged by what is really in
// front within 3 seconds.
bool BringToFront(HWND window) {
    SetForegroundWindow(window);
    return WaitUntil([&] { return GetForegroundWindow() == window; }, 3000);
}

// ---------------------------------------------------------------------------
// Message boxes

std::vector<HWND> MessageBoxesOf(DWORD processId) {
    std::vector<HWND> boxes;
    // #32770 is the class of standard dialogs in general, so other visible dialogs of the process
    // are listed too.
    for (HWND w : TopLevelWindows(processId, "#32770"))
        if (IsWindowVisible(w)) boxes.push_back(w);
    return boxes;
}

MessageBoxSeen ReadMessageBox(HWND box) {
    MessageBoxSeen seen;
    seen.box = box;
    seen.caption = WindowText(box);
    // The message is read from the control with id 0xFFFF; a dialog without one gets no text here.
    if (HWND text = GetDlgItem(box, 0xFFFF)) seen.text = WindowText(text);
    return seen;
}

// Reads the box only after the wait has found it; with several open, the first one listed is
// taken. None when no box appears in time.
std::optional<MessageBoxSeen> WaitForMessageBox(DWORD processId, DWORD timeoutMs) {
    HWND box = nullptr;
    WaitUntil(
        [&] {
            auto boxes = MessageBoxesOf(processId);
            if (boxes.empty()) return false;
            box = boxes.front();
            return true;
        },
        timeoutMs);
    if (!box) return std::nullopt;
    return ReadMessageBox(box);
}

// Presses OK if the box has it, otherwise Cancel, and only one of them. A box with neither, such
// as one with just Yes and No, stays open.
void CloseMessageBox(HWND box) {
    for (int id : {IDOK, IDCANCEL}) {
        if (HWND button = GetDlgItem(box, id)) {
            // Posts the notification that a clicked button sends its parent. Posting does not hold
            // up the driver while the box reacts; the wait below does that, with a limit of 5
            // seconds.
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Registry

std::optional<std::string> ReadRegString(HKEY root, const std::string& key, const std::string& name,
                                         REGSAM view) {
    // `view` is added to the access rights, so a caller can choose the 32-bit or the 64-bit
    // registry view. A missing key or value gives none.
    UniqueRegKey opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, opened.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    // Without a buffer this call only reports the size in bytes, which the second call then fills.
    if (RegQueryValueExA(opened.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::string value(size, '\0');
    if (RegQueryValueExA(opened.get(), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(size);
    // Registry strings are usually stored with their terminator: "abc" comes as 4 bytes and is cut
    // to 3 here.
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    return value;
}

bool RegValueExists(HKEY root, const std::string& key, const std::string& name) {
    UniqueRegKey opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS) return false;
    // With neither data nor size asked for, success only means that the value is there, even if it
    // is empty.
    return RegQueryValueExA(opened.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

void WriteRegString(HKEY root, const std::string& key, const std::string& name,
                    const std::string& value) {
    UniqueRegKey opened;
    // Opens the key, or creates it along with any missing parents.
    LONG status = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  opened.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExA(opened.get(), name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1));
    if (status != ERROR_SUCCESS) {
        // Registry functions return their status instead of setting the last error, which is where
        // Fail looks for it.
        SetLastError(static_cast<DWORD>(status));
        Fail("writing registry value " + key + "\\" + name);
    }
}

// A key or value that does not exist is no error: there is nothing to delete.
void DeleteRegValue(HKEY root, const std::string& key, const std::string& name) {
    UniqueRegKey opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, opened.put()) == ERROR_SUCCESS)
        RegDeleteValueA(opened.get(), name.c_str());
}

// ---------------------------------------------------------------------------
// Files

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// None means that the file could not be opened; an empty file gives an empty string.
std::optional<std::string> ReadFileBytes(const std::string& path) {
    UniqueHandle file;
    // Sharing for writing allows a file to be read while another program still has it open to
    // write.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    file.reset(h);
    std::string bytes;
    char buffer[8192];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop.
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    // Replaces the content of an existing file, and lets nobody else open it until the writing is
    // done.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("creating " + path);
    UniqueHandle file(h);
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        Fail("writing " + path);
}

void CopyFileTo(const std::string& from, const std::string& to) {
    // FALSE lets the copy replace an existing file.
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) Fail("copying " + from + " to " + to);
}

void MakeFolders(const std::string& path) {
    // Starts behind the root, "C:\", and makes one level at a time: for C:\a\b the parts are C:\a
    // and then, with no separator left, the whole path.
    for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
        const std::string part = path.substr(0, at);
        // A folder that appears between the test and the creation is accepted as well.
        if (!part.empty() && !FolderExists(part) && !CreateDirectoryA(part.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            Fail("creating folder " + part);
        if (at == std::string::npos) break;
    }
}

// Empties the folder depth first, because RemoveDirectoryA takes only an empty one. Failures are
// passed over, and a path that does not exist changes nothing.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(JoinPath(path, "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string full = JoinPath(path, name);
            // DeleteFileA refuses read-only files, so the attributes are reset first.
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(search, &found));
        // Closed before the folder is removed, as an open search can keep the folder in use.
        FindClose(search);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Avoids a doubled separator: "C:\" and "a" give "C:\a". An empty folder gives the name alone.
    if (folder.empty() || folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

std::string UnixToWindowsPath(const std::string& unixPath) {
    // Wine shows the Unix root as drive Z:, so /tmp/x becomes Z:\tmp\x; the path must be absolute.
    std::string out = "Z:" + unixPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string EnvironmentValue(const std::string& name) {
    char buffer[32768];
    const DWORD length = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
    // A length of 0 covers an unset and an empty variable. When the buffer is too small the call
    // returns the size needed, so such a value also comes back as "".
    if (length == 0 || length >= sizeof buffer) return "";
    return std::string(buffer, length);
}

// ---------------------------------------------------------------------------
// Pictures

std::string ToString(const Rgb& c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

Rgb RgbOf(std::uint32_t hex) {
    // Each cast keeps the low 8 bits: 0x1A2B3C gives 0x1A, 0x2B and 0x3C, and bits above the lower
    // 24 are dropped.
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex)};
}

Rgb Picture::at(int x, int y) const {
    // Points outside the picture give a value-initialised Rgb, so callers may probe beyond the
    // edges.
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Rows lie one after another, 3 bytes to a pixel: at width 10, point (2, 1) starts at byte (10
    // + 2) * 3 = 36.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

std::optional<Picture> ParsePpm(const std::string& bytes) {
    // Header: "P6", width, height, maxval, each separated by blanks (comments
    // start with '#'), then one blank and the raw pixels.
    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                // Stops at the line feed, which the next round skips as a blank.
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
                ++at;
            } else {
                break;
            }
        }
    };
    // Takes at most 7 digits, which keeps the value within a 32-bit long; -1 when no digit is
    // found.
    auto number = [&]() -> long {
        skipBlanks();
        long value = 0;
        size_t digits = 0;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) &&
               digits < 7) {
            value = value * 10 + (bytes[at++] - '0');
            ++digits;
        }
        return digits ? value : -1;
    };
    if (bytes.compare(0, 2, "P6") != 0) return std::nullopt;
    at = 2;
    // The three calls run from left to right, each moving `at` on, so their order must follow the
    // header's.
    const long width = number(), height = number(), maxval = number();
    // A maxval of 255 means one byte per colour value, the only form that Picture::at can index.
    if (width <= 0 || height <= 0 || maxval != 255 || at >= bytes.size()) return std::nullopt;
    ++at; // the single blank after maxval
    const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // `at` cannot be past the end after the check above, so the subtraction does not wrap. Bytes
    // behind the pixels are ignored.
    if (bytes.size() - at < need) return std::nullopt;
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + need));
    return picture;
}

// Without a separate program name, CreateProcessA takes the program from the start of the command
// line. True means that it ended within timeoutMs, whatever its exit code; one that takes longer
// is left running.
bool RunUnixProgram(const std::string& commandLine, DWORD timeoutMs) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    UniqueHandle process(info.hProcess), thread(info.hThread);
    return WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

} // namespace windriver
