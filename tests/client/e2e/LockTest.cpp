// The desktop lock seen from another program: while Palvex runs, the
// Windows keys, the application key and Ctrl+Esc reach no window of the
// desktop, and ordinary keys still do. The receiving window is the driver's
// own edit box; Palvex's hook runs on Palvex's thread.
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

    bool TakeFocus() {
        if (!BringToFront(window_)) return false;
        SetFocus(window_);
        return GetFocus() == window_;
    }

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

// Sends the key and tells whether the target saw it.
bool Arrives(KeyTarget& target, const Press& press) {
    target.Forget();
    PressKey(press.vk, press.modifiers);
    // A passing key is in the queue at once; a swallowed one never comes.
    WaitUntil([&] { return target.Received(press.watched); }, 500);
    return target.Received(press.watched);
}

class DesktopLock : public PalvexTest {};

TEST_F(DesktopLock, WithoutPalvexEveryKeyArrives) {
    KeyTarget target;
    ASSERT_TRUE(target.TakeFocus());
    for (const auto& press : Blocked) {
        SCOPED_TRACE(press.name);
        EXPECT_TRUE(Arrives(target, press));
    }
}

TEST_F(DesktopLock, PalvexSwallowsTheKeysThatLeadAway) {
    StartPalvex({"XYZ"}); // black screen, lock armed, no panel to disturb
    ASSERT_TRUE(WaitForForm());
    KeyTarget target;
    ASSERT_TRUE(target.TakeFocus());
    for (const auto& press : Blocked) {
        SCOPED_TRACE(press.name);
        EXPECT_FALSE(Arrives(target, press));
    }
    for (const auto& press : Passing) {
        SCOPED_TRACE(press.name);
        EXPECT_TRUE(Arrives(target, press));
    }
    SetWindowTextA(target.window(), "");
    TypeText("ok");
    EXPECT_TRUE(WaitUntil([&] { return WindowText(target.window()) == "ok"; }, 2000));
    EXPECT_TRUE(palvex_->running()) << "keys for another window must not reach Palvex";
}

} // namespace
} // namespace e2e
