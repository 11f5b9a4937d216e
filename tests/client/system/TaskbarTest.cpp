#include "SystemTestSupport.h"

#include "dWinUnit.h"

namespace {

// Wine's desktop has no taskbar window: a window of the taskbar's class
// stands in for it.
HWND CreateStandInTaskbar() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Shell_TrayWnd";
    if (RegisterClassA(&windowClass) == 0) return nullptr;
    // The first window of a fresh prefix starts Wine's desktop process, which
    // can fail to come up in time on a loaded machine; try again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        HWND window = CreateWindowA("Shell_TrayWnd", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 100, 20,
                                    nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (window != nullptr) return window;
        Sleep(1000);
    }
    return nullptr;
}

TEST(Taskbar, HideBitHidesTheTaskbarWindowAndClearingShowsIt) {
    HWND taskbar = CreateStandInTaskbar();
    ASSERT_NE(taskbar, nullptr) << "error " << GetLastError();
    InitializeDesktopLock();
    LockDesktop(1);
    EXPECT_FALSE(IsWindowVisible(taskbar));
    LockDesktop(28);
    EXPECT_TRUE(IsWindowVisible(taskbar));
    LockDesktop(1);
    LockDesktop(0);
    EXPECT_TRUE(IsWindowVisible(taskbar));
    FinalizeDesktopLock();
    DestroyWindow(taskbar);
}

TEST(Taskbar, NoTaskbarWindowIsNoError) {
    ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), nullptr);
    EXPECT_NO_THROW(LockDesktop(1));
    EXPECT_NO_THROW(LockDesktop(0));
}

} // namespace
