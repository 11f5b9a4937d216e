#include "PalvexHarness.h"

#include <ostream>

namespace e2e {

using namespace windriver;

namespace {

void ShowWinesTray() {
    // On Windows the taskbar is on screen when Palvex starts, so its
    // SW_SHOW of the taskbar changes nothing. Wine keeps its tray window
    // hidden, and showing it would make it the foreground window: the
    // driver puts it on screen first, without activating it.
    // (Asking for the desktop window starts Wine's desktop, which owns the tray.)
    GetDesktopWindow();
    HWND tray = nullptr;
    WaitUntil([&] { return (tray = FindWindowA("Shell_TrayWnd", nullptr)) != nullptr; }, 3000);
    if (tray && !IsWindowVisible(tray)) {
        ShowWindowAsync(tray, SW_SHOWNA);
        WaitUntil([&] { return IsWindowVisible(tray) != FALSE; }, 3000);
    }
}

} // namespace

void PalvexTest::SetUp() {
    E2eTest::SetUp();
    CopyFileTo(BuiltFile(BREVALIS_E2E_PALVEX), PalvexPath());
    LoadStandInFor("Palvex.exe");
}

Process& PalvexTest::StartPalvex(const std::vector<std::string>& args, const std::string& refuse,
                                 const std::string& workDir, const std::string& connected) {
    if (showWinesTray_) ShowWinesTray();
    StartOptions options;
    options.args = args;
    options.workDir = workDir.empty() ? folder_ : workDir;
    options.extraEnv = ServerEnvironment(refuse, connected);
    if (!mprHold_.empty()) options.extraEnv.push_back({"BREVALIS_MPR_HOLD", mprHold_});
    palvex_ = &Track(StartProcess(PalvexPath(), options));
    form_ = nullptr;
    box_ = nullptr;
    return *palvex_;
}

HWND PalvexTest::WaitForForm() {
    // A bound for a loaded machine, where a Wine process takes many seconds
    // to show its first window.
    form_ = WaitForTopLevelWindow(palvex_->id(), "TForm1", 30000);
    EXPECT_NE(form_, nullptr) << "Palvex showed no TForm1 window";
    if (!form_) return nullptr;
    // Keys go to the foreground window; without a window manager Wine gives
    // a new window the foreground only when it is asked to or clicked.
    if (!BringToFront(form_)) {
        ClickAt({1, 1});
        EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == form_; }, 3000))
            << "Palvex's window did not come to the foreground";
    }
    EXPECT_TRUE(WaitUntil([&] { return FormHasTheKeyboard(); }, 5000))
        << "Palvex's window did not take the keyboard focus";
    return form_;
}

bool PalvexTest::FormHasTheKeyboard() const {
    // Keys go to the thread's focus window, which Wine 10 gives a control of
    // the new foreground window a moment after the activation: a key sent
    // in between is lost.
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    return form_ && GetForegroundWindow() == form_ &&
           GetGUIThreadInfo(GetWindowThreadProcessId(form_, nullptr), &thread) &&
           (thread.hwndFocus == form_ || IsChild(form_, thread.hwndFocus));
}

HWND PalvexTest::Control(int id) const {
    HWND control = form_ ? ChildById(form_, id) : nullptr;
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

std::string PalvexTest::NextMessage(DWORD timeoutMs) {
    const auto seen = WaitForMessageBox(palvex_->id(), timeoutMs);
    if (!seen) {
        ADD_FAILURE() << "Palvex showed no message box";
        box_ = nullptr;
        return "";
    }
    box_ = seen->box;
    EXPECT_EQ(seen->caption, text::Title);
    return seen->text;
}

void PalvexTest::CloseMessage() {
    if (!box_) return;
    CloseMessageBox(box_);
    box_ = nullptr;
    // The form takes the keyboard back a moment after the box is gone; a key
    // sent before would be lost. Palvex may also end or show the next box.
    WaitUntil([&] { return !palvex_->running() || HasMessageBox() || FormHasTheKeyboard(); }, 5000);
}

bool PalvexTest::HasMessageBox() const {
    return !MessageBoxesOf(palvex_->id()).empty();
}

void PalvexTest::Adopt(DWORD processId) {
    HANDLE process =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    ASSERT_NE(process, nullptr) << "cannot open process " << processId;
    palvex_ = &Track(Process(UniqueHandle(process), processId));
    form_ = nullptr;
    box_ = nullptr;
}

bool PalvexTest::AdoptStartedClient(DWORD timeoutMs) {
    const HWND shown = WaitForTopLevelWindow(0, "TForm1", timeoutMs);
    if (!shown) return false;
    Adopt(ProcessOf(shown));
    return palvex_ != nullptr && palvex_->id() == ProcessOf(shown);
}

void PalvexTest::EndEveryClient() {
    for (HWND form : TopLevelWindows(0, "TForm1"))
        EndProcessOf(form, 5000);
}

bool PalvexTest::Ends(DWORD timeoutMs) const {
    return palvex_->waitForExit(timeoutMs).has_value();
}

void PalvexTest::ClickControl(int id) {
    HWND control = Control(id);
    if (control) ClickCentre(control);
}

void PalvexTest::TypeInto(int id, const std::string& typed) {
    ClickControl(id);
    TypeText(typed);
}

DocumentsFolder ReadDocumentsFolder() {
    return {ReadRegString(HKEY_CURRENT_USER, reg::ShellFolders, "Personal"),
            ReadRegString(HKEY_CURRENT_USER, reg::UserShellFolders, "personal")};
}

void WriteDocumentsFolder(const std::string& path) {
    WriteRegString(HKEY_CURRENT_USER, reg::ShellFolders, "Personal", path);
    WriteRegString(HKEY_CURRENT_USER, reg::UserShellFolders, "Personal", path);
}

void PrintTo(const DocumentsFolder& folder, std::ostream* out) {
    *out << "{Shell Folders: " << folder.shellFolders.value_or("(none)")
         << ", User Shell Folders: " << folder.userShellFolders.value_or("(none)") << "}";
}

} // namespace e2e
