// The desktop lock seen from another program: while Palvex runs, the
// Windows keys, the application key and Ctrl+Esc reach no window of the
// desktop, and ordinary keys still do. The receiving window is the driver's
// own edit box; Palvex's hook runs on Palvex's thread.
//
// Nothing here depends on timing: whether a key passed is read once a
// marker key sent after it has arrived (input keeps its order), and a
// press is repeated when Palvex took the foreground back in between, which
// its first activation does once.
//
// Alt+Tab and Alt+Esc are left out here: Wine does not set the Alt flag of
// low-level key events, so those combinations are checked natively through
// the key decision itself.
#include "PalvexHarness.h"

#include <algorithm>

namespace e2e {
namespace {

using namespace windriver;

// A top-level window of the driver with one edit box that records every
// key press it receives.
class KeyTarget {
  public:
    KeyTarget() {
        window_ =
            CreateWindowExA(WS_EX_TOPMOST, "EDIT", "", WS_POPUP | WS_VISIBLE | WS_BORDER, 40, 40,
                            300, 30, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        original_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recorder)));
    }
    ~KeyTarget() { DestroyWindow(window_); }
    KeyTarget(const KeyTarget&) = delete;
    KeyTarget& operator=(const KeyTarget&) = delete;

    HWND window() const { return window_; }
    bool Received(WORD vk) const {
        return std::find(pressed_.begin(), pressed_.end(), vk) != pressed_.end();
    }
    void Forget() { pressed_.clear(); }

    // Brings the window to the front with the keyboard focus.
    bool TakeFocus() {
        return WaitUntil(
            [&] {
                if (GetForegroundWindow() != window_ && !BringToFront(window_)) return false;
                SetFocus(window_);
                return HasFocus();
            },
            10000);
    }
    bool HasFocus() const { return GetForegroundWindow() == window_ && GetFocus() == window_; }

  private:
    static LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<KeyTarget*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
            self->pressed_.push_back(static_cast<WORD>(wParam));
        // The application key would open the edit box's menu in a modal loop.
        if (message == WM_CONTEXTMENU) return 0;
        return CallWindowProcA(self->original_, window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    WNDPROC original_ = nullptr;
    std::vector<WORD> pressed_;
};

struct Press {
    const char* name;
    WORD vk;
    std::vector<WORD> modifiers;
    WORD watched; // the key whose arrival tells whether it passed
};

const Press Blocked[] = {
    {"left Windows key", VK_LWIN, {}, VK_LWIN},
    {"right Windows key", VK_RWIN, {}, VK_RWIN},
    {"application key", VK_APPS, {}, VK_APPS},
    {"Ctrl+Esc", VK_ESCAPE, {VK_CONTROL}, VK_ESCAPE},
    {"Ctrl+Shift+Esc", VK_ESCAPE, {VK_CONTROL, VK_SHIFT}, VK_ESCAPE},
};

const Press Passing[] = {
    {"letter", 'K', {}, 'K'},
    {"Esc", VK_ESCAPE, {}, VK_ESCAPE},
    {"Tab", VK_TAB, {}, VK_TAB},
    {"Ctrl", VK_CONTROL, {}, VK_CONTROL},
};

// A key that always passes, sent after each press.
constexpr WORD Marker = 'Q';

// Sends the key and tells whether the target saw it before the marker.
// A press during which the target lost the focus tells nothing: it is
// made again.
bool Arrives(KeyTarget& target, const Press& press) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_TRUE(target.TakeFocus()) << "the driver's window did not take the focus";
        target.Forget();
        PressKey(press.vk, press.modifiers);
        PressKey(Marker);
        const bool marked = WaitUntil([&] { return target.Received(Marker); }, 10000);
        if (marked && target.HasFocus()) return target.Received(press.watched);
    }
    ADD_FAILURE() << "the marker key never reached the driver's window with the focus on it";
    return false;
}

class DesktopLock : public PalvexTest {};

TEST_F(DesktopLock, WithoutPalvexEveryKeyArrives) {
    KeyTarget target;
    for (const auto& press : Blocked) {
        SCOPED_TRACE(press.name);
        EXPECT_TRUE(Arrives(target, press));
    }
}

TEST_F(DesktopLock, PalvexSwallowsTheKeysThatLeadAway) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    // The first activation puts the focus on the name field and arms the
    // lock in the same step: the hook runs on Palvex's thread, so no key
    // reaches it before the lock's settings are in place.
    const HWND name = Control(IdEdit1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            GUITHREADINFO thread{};
            thread.cbSize = sizeof thread;
            return GetGUIThreadInfo(GetWindowThreadProcessId(form_, nullptr), &thread) &&
                   thread.hwndFocus == name;
        },
        10000))
        << "Palvex's first activation did not put the focus on the name field";
    KeyTarget target;
    for (const auto& press : Blocked) {
        SCOPED_TRACE(press.name);
        EXPECT_FALSE(Arrives(target, press));
    }
    for (const auto& press : Passing) {
        SCOPED_TRACE(press.name);
        EXPECT_TRUE(Arrives(target, press));
    }
    ASSERT_TRUE(target.TakeFocus());
    SetWindowTextA(target.window(), "");
    TypeText("ok");
    EXPECT_TRUE(WaitUntil([&] { return WindowText(target.window()) == "ok"; }, 2000));
    EXPECT_TRUE(palvex_->running()) << "keys for another window must not reach Palvex";
}

} // namespace
} // namespace e2e
