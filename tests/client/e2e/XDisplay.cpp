/*
 * Sends input to the X display and reads it back by starting unix programs from Wine, learning
 * that each is done from a file that appears. Every command goes through RunAndWaitFor with a file
 * name that the command creates last. Commands that only act make it with touch, while those that
 * produce data write to a ".part" name and rename it, so a file that exists is also complete. Key
 * presses first wait for Windows and X to agree on the focus. Screenshots come back as PPM files,
 * parsed into pictures whose pixels the text check counts.
 */
#include "XDisplay.h"

#include <map>

namespace e2e {
namespace {

using namespace windriver;

// A unix shell command line for RunUnixProgram. Wine starts the program
// given by its Z: path and passes DISPLAY on, but does not tell when it has
// finished: every command ends by making a file that the caller waits for.
// Programs are named by full path, as the unix side inherits the Windows
// PATH.
std::string Shell(const std::string& command) {
    // The double quotes make the whole command a single argument of sh, so the command must not
    // contain double quotes itself.
    return "Z:\\bin\\sh -c \"" + command + "\"";
}

// The counter is shared by all names, giving for instance focus.1 and then screen.2, so a file
// that a timed-out command makes late is not taken for a later command's answer.
std::string PrivateUnixPath(const std::string& name) {
    static int serial = 0;
    return EnvironmentValue("BREVALIS_WINEPREFIX_UNIX") + "/" + name + "." +
           std::to_string(++serial);
}

// Runs the command and waits until it has made `doneFile`.
bool RunAndWaitFor(const std::string& command, const std::string& doneFile, DWORD timeoutMs) {
    const std::string done = UnixToWindowsPath(doneFile);
    // Numbering restarts with each test process, so a file left by an earlier run could otherwise
    // end the wait at once.
    DeleteFileA(done.c_str());
    RunUnixProgram(Shell(command));
    // On a timeout this returns false but does not stop the command, which may still make its file
    // later.
    return WaitUntil([&] { return FileExists(done); }, timeoutMs);
}

// The plain sum of the channels, which is why the limits below are written as three times a grey
// level.
int Brightness(const Rgb& colour) {
    return colour.r + colour.g + colour.b;
}

} // namespace

bool XDoTool(const std::string& arguments, DWORD timeoutMs) {
    const std::string done = PrivateUnixPath("xdotool-done");
    // The ";" makes the file appear even when xdotool fails: true means that it finished, not that
    // it succeeded.
    const bool finished = RunAndWaitFor(
        "/usr/bin/xdotool " + arguments + "; /usr/bin/touch " + done, done, timeoutMs);
    DeleteFileA(UnixToWindowsPath(done).c_str());
    return finished;
}

std::optional<unsigned long> XInputFocus() {
    const std::string answer = PrivateUnixPath("focus");
    // With "&&" a failing xdotool leaves no answer file, so a failure costs the full ten seconds
    // before nullopt.
    if (!RunAndWaitFor("/usr/bin/xdotool getwindowfocus -f > " + answer + ".part && /bin/mv " +
                           answer + ".part " + answer,
                       answer, 10000))
        return std::nullopt;
    const std::string text = ReadFileBytes(UnixToWindowsPath(answer)).value_or("");
    DeleteFileA(UnixToWindowsPath(answer).c_str());
    // std::stoul throws when it finds no number, so the text must start with a digit; it ignores
    // the newline after the number.
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    return std::stoul(text);
}

unsigned long XWindowOf(HWND window) {
    // Wine's X11 driver keeps the X window id in this window property; a window without the
    // property gives 0.
    return static_cast<unsigned long>(
        reinterpret_cast<ULONG_PTR>(GetPropA(window, "__wine_x11_whole_window")));
}

bool HasTheKeyboard(HWND window) {
    // The Windows side first: it costs no program start.
    if (!IsWindow(window) || GetForegroundWindow() != window) return false;
    GUITHREADINFO thread{};
    // GetGUIThreadInfo fails unless the size is filled in first.
    thread.cbSize = sizeof thread;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread)) return false;
    if (thread.hwndFocus != window && !IsChild(window, thread.hwndFocus)) return false;
    const unsigned long xWindow = XWindowOf(window);
    // A failed focus query is nullopt, which never equals a number and so counts as no keyboard.
    return xWindow != 0 && XInputFocus() == xWindow;
}

bool XKeysTo(HWND window, const std::string& keys, DWORD timeoutMs) {
    // timeoutMs limits only the wait for the keyboard; xdotool then has its own default limit.
    return WaitUntil([&] { return HasTheKeyboard(window); }, timeoutMs) && XDoTool("key " + keys);
}

std::string ScreensFolder() {
    const std::string build = EnvironmentValue("BREVALIS_TEST_BINARY_DIR");
    const std::string prefix = EnvironmentValue("BREVALIS_WINEPREFIX_UNIX");
    return (build.empty() ? prefix : build) + "/screens";
}

std::optional<Picture> GrabScreen(const std::string& keepAs) {
    const std::string ppm = PrivateUnixPath("screen") + ".ppm";
    // Each file appears by a rename once it is complete.
    std::optional<Picture> picture;
    if (RunAndWaitFor("/usr/bin/import -window root -depth 8 ppm:" + ppm + ".part && /bin/mv " +
                          ppm + ".part " + ppm,
                      ppm, 20000))
        picture = ParsePpm(ReadFileBytes(UnixToWindowsPath(ppm)).value_or(""));
    if (picture && !keepAs.empty()) {
        const std::string folder = ScreensFolder();
        MakeFolders(UnixToWindowsPath(folder));
        const std::string png = folder + "/" + keepAs + ".png";
        // The conversion reads the PPM file, so that is deleted only afterwards. The "png:" prefix
        // names the format, which the ".part" ending would hide. A failed conversion does not
        // affect the returned picture.
        RunAndWaitFor("/usr/bin/convert " + ppm + " -strip png:" + png + ".part && /bin/mv " + png +
                          ".part " + png,
                      png, 20000);
    }
    DeleteFileA(UnixToWindowsPath(ppm).c_str());
    return picture;
}

bool ShowsDarkTextOnLight(const Picture& picture, const RECT& area, int minimum) {
    std::map<std::uint32_t, int> counts;
    int dark = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const Rgb c = picture.at(x, y);
            ++counts[(std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b];
            // Grey 0x5F sums to 285 and counts as dark; grey 0x60 sums to 288 and does not.
            if (Brightness(c) < 3 * 0x60) ++dark;
        }
    // An empty rectangle has no commonest colour, and begin() could not be dereferenced below.
    if (counts.empty()) return false;
    auto commonest = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > commonest->second) commonest = it;
    const Rgb background = RgbOf(commonest->first);
    // The background needs a sum of at least 480: the sky blue 0xA6CAF0 gives 166 + 202 + 240 =
    // 608 and passes.
    return Brightness(background) >= 3 * 0xA0 && dark >= minimum;
}

bool XClickCentreOf(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return false;
    // Move and click go in one xdotool run, so no other program start falls between them.
    return XDoTool("mousemove " + std::to_string((rect.left + rect.right) / 2) + " " +
                   std::to_string((rect.top + rect.bottom) / 2) + " click 1");
}

bool WaitUntilShowsText(HWND window, const std::string& keepAs, DWORD timeoutMs) {
    RECT area{};
    if (!GetClientRect(window, &area)) return false;
    // The rectangle is passed as its two corner points, turning client coordinates into the screen
    // pixels of the picture.
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&area), 2);
    return WaitUntil(
        [&] {
            // Each attempt takes a new picture, but the area was measured once, so the window must
            // stay where it is during the wait.
            const std::optional<Picture> screen = GrabScreen(keepAs);
            return screen && ShowsDarkTextOnLight(*screen, area);
        },
        timeoutMs);
}

} // namespace e2e
