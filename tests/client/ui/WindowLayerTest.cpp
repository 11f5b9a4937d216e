// The window layer on real windows under Wine: what each control is to the
// system (class, identifier, text), focus movement by Tab, the key preview,
// the keys of the gradient push button, the first activation, and the
// message boxes (caption, topmost hand-over, error boxes, quit request).
// A quit request cannot be taken back, so each case needs a process of its
// own, as the Wine test runner gives it.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/XiButton.h"

using namespace ui;

namespace {

const char* const Title = "Layer Test";

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A small form: two panels, the second hidden, with one control of each kind.
class TestForm : public TForm {
  public:
    TPanel First;
    TLabel Caption;
    TXiButton Button;
    TEdit Password;
    TCheckBox Check;
    TSpeedButton CloseButton;
    TPanel Second;
    TEdit OtherEdit;

    TestForm() {
        Create({"TTestForm", {0, 0, 400, 300}});
        First.Create(*this, {201, {0, 0, 300, 120}, clSkyBlue, 0});
        Caption.Create(
            First, {202, {0, 0, 100, 20}, "Caption", {11, false, clNavy}, TAlignment::taCenter});
        Button.Create(First, {203, {10, 60, 100, 30}, "OK", csGrass, 1});
        Password.Create(First, {204, {10, 30, 100, 24}, {11}, 0, '*'});
        Check.Create(First, {205, {120, 30, 100, 24}, "Check", {11}, 2, true});
        CloseButton.Create(First, {206, {270, 0, 25, 25}, "X", {11, false, clRed}});
        Second.Create(*this, {207, {0, 150, 300, 120}, clSkyBlue, 1});
        OtherEdit.Create(Second, {208, {10, 10, 100, 24}, {11}, 0});
        First.Show();
    }
    ~TestForm() override { DestroyHandle(); }

    void ShowActive() {
        Show();
        SetForegroundWindow(Handle());
        SetActiveWindow(Handle());
    }
};

MSG Message(HWND window, UINT message, WPARAM wParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    return msg;
}

// Watches for the application's message box from a second thread, notes
// what it shows and presses its OK button, and afterwards, if asked, closes
// the form. The system calls here are thread-safe by design.
struct BoxWatch {
    HWND form = nullptr;
    bool closeFormAfter = false;
    DWORD waitMs = 10000;
    DWORD pressAfterMs = 0; // how long the box may stay up before OK is pressed
    // Results.
    bool seen = false;
    bool pressed = false;
    std::string text;
    bool formTopmostWhileOpen = true;
    HWND owner = nullptr;

    static DWORD WINAPI Run(void* parameter) {
        auto* watch = static_cast<BoxWatch*>(parameter);
        for (DWORD waited = 0; waited < watch->waitMs; waited += 20) {
            HWND box = FindWindowA("#32770", Title);
            if (box && IsWindowVisible(box)) {
                watch->seen = true;
                watch->text = TextOf(GetDlgItem(box, 0xFFFF));
                watch->owner = GetWindow(box, GW_OWNER);
                watch->formTopmostWhileOpen =
                    (GetWindowLongPtrA(watch->form, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
                Sleep(watch->pressAfterMs);
                if (IsWindow(box) && IsWindowVisible(box)) {
                    watch->pressed = true;
                    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
                break;
            }
            Sleep(20);
        }
        if (watch->closeFormAfter) {
            Sleep(300);
            PostMessageA(watch->form, WM_CLOSE, 0, 0);
        }
        return 0;
    }
};

class ScopedThread {
  public:
    explicit ScopedThread(BoxWatch& watch)
        : thread_(CreateThread(nullptr, 0, BoxWatch::Run, &watch, 0, nullptr)) {}
    ~ScopedThread() {
        if (thread_) {
            WaitForSingleObject(thread_, 15000);
            CloseHandle(thread_);
        }
    }
    ScopedThread(const ScopedThread&) = delete;
    ScopedThread& operator=(const ScopedThread&) = delete;

  private:
    HANDLE thread_;
};

// Notes, for the windows of this thread, when the system hides one
// (WM_WINDOWPOSCHANGED with SWP_HIDEWINDOW) and when it destroys one.
class LeaveRecorder {
  public:
    LeaveRecorder()
        : hook_(SetWindowsHookExA(WH_CALLWNDPROC, Record, nullptr, GetCurrentThreadId())) {
        active_ = this;
        EXPECT_NE(hook_, nullptr);
    }
    ~LeaveRecorder() {
        if (hook_) UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    LeaveRecorder(const LeaveRecorder&) = delete;
    LeaveRecorder& operator=(const LeaveRecorder&) = delete;

    std::vector<std::string> EventsOf(HWND window) const {
        std::vector<std::string> events;
        for (const auto& event : events_)
            if (event.first == window) events.push_back(event.second);
        return events;
    }

  private:
    static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && active_) {
            if (call->message == WM_WINDOWPOSCHANGED &&
                (reinterpret_cast<const WINDOWPOS*>(call->lParam)->flags & SWP_HIDEWINDOW))
                active_->events_.emplace_back(call->hwnd, "hidden");
            else if (call->message == WM_DESTROY)
                active_->events_.emplace_back(call->hwnd, "destroyed");
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static LeaveRecorder* active_;
    HHOOK hook_;
    std::vector<std::pair<HWND, std::string>> events_;
};

LeaveRecorder* LeaveRecorder::active_ = nullptr;

class WindowLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application.Initialize();
        Application.SetTitle(Title);
    }
};

TEST_F(WindowLayerTest, EveryControlIsAChildWindowWithClassIdAndText) {
    TestForm form;
    struct Case {
        TPanel& panel;
        int id;
        const char* className;
        const char* text;
    } cases[] = {
        {form.First, 202, "TLabel", "Caption"}, {form.First, 203, "TXiButton", "OK"},
        {form.First, 204, "TEdit", ""},         {form.First, 205, "TCheckBox", "Check"},
        {form.First, 206, "TSpeedButton", "X"}, {form.Second, 208, "TEdit", ""},
    };
    EXPECT_EQ(ClassOf(form.Handle()), "TTestForm");
    EXPECT_EQ(TextOf(form.Handle()), "");
    EXPECT_EQ(ClassOf(form.First.Handle()), "TPanel");
    EXPECT_EQ(GetDlgCtrlID(form.First.Handle()), 201);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HWND control = GetDlgItem(c.panel.Handle(), c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(ClassOf(control), c.className);
        EXPECT_EQ(TextOf(control), c.text);
        EXPECT_NE(GetWindowLongPtrA(control, GWL_STYLE) & WS_CHILD, 0);
    }
    EXPECT_EQ(SendMessageA(form.Password.Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_TRUE(form.Check.Checked());
    EXPECT_TRUE(form.First.Visible());
    EXPECT_FALSE(form.Second.Visible());
    EXPECT_NE(GetWindowLongPtrA(form.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetWindowLongPtrA(form.Handle(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
}

TEST_F(WindowLayerTest, TabMovesThroughTheVisiblePanelInTabOrder) {
    TestForm form;
    form.ShowActive();
    form.Password.SetFocus();
    ASSERT_TRUE(form.Password.Focused());
    struct Step {
        bool shift;
        HWND expected;
    } steps[] = {
        {false, form.Button.Handle()},
        {false, form.Check.Handle()},
        {false, form.Password.Handle()}, // wraps round; the hidden panel is skipped
        {true, form.Check.Handle()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(TextOf(step.expected));
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = step.shift ? 0x80 : 0;
        SetKeyboardState(keys);
        MSG tab = Message(GetFocus(), WM_KEYDOWN, VK_TAB);
        EXPECT_TRUE(form.PreviewMessage(tab));
        EXPECT_EQ(GetFocus(), step.expected);
    }
}

TEST_F(WindowLayerTest, KeyPreviewSeesEveryCharacterFirstAndMayChangeOrSwallowIt) {
    TestForm form;
    form.ShowActive();
    std::string seen;
    form.OnKeyPress = [&](Window&, char& key) {
        seen += key;
        if (key == 'a') key = 'b';
        if (key == 27) key = '\0';
    };
    MSG typed = Message(form.Password.Handle(), WM_CHAR, 'a');
    EXPECT_FALSE(form.PreviewMessage(typed)); // goes on to the edit box, changed
    EXPECT_EQ(typed.wParam, static_cast<WPARAM>('b'));
    MSG escape = Message(form.Check.Handle(), WM_CHAR, 27);
    EXPECT_TRUE(form.PreviewMessage(escape)); // used up
    MSG onForm = Message(form.Handle(), WM_CHAR, 13);
    EXPECT_FALSE(form.PreviewMessage(onForm));
    EXPECT_EQ(seen, std::string("a\x1b\r"));
}

TEST_F(WindowLayerTest, EnterOnAFocusedXiButtonClicksItAndNeverReachesTheKeyPreview) {
    TestForm form;
    form.ShowActive();
    int clicks = 0;
    int previews = 0;
    form.Button.OnClick = [&](Window&) { ++clicks; };
    form.OnKeyPress = [&](Window&, char&) { ++previews; };

    form.Button.SetFocus();
    MSG enter = Message(form.Button.Handle(), WM_KEYDOWN, VK_RETURN);
    EXPECT_TRUE(form.PreviewMessage(enter));
    EXPECT_EQ(clicks, 1);

    // Enter in an edit box is left to the loop: it becomes a character.
    form.Password.SetFocus();
    MSG inEdit = Message(form.Password.Handle(), WM_KEYDOWN, VK_RETURN);
    EXPECT_FALSE(form.PreviewMessage(inEdit));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(previews, 0);
}

TEST_F(WindowLayerTest, SpaceClicksAnXiButtonOnReleaseOnly) {
    TestForm form;
    form.ShowActive();
    int clicks = 0;
    form.Button.OnClick = [&](Window&) { ++clicks; };
    form.Button.SetFocus();
    SendMessageA(form.Button.Handle(), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(clicks, 0);
    SendMessageA(form.Button.Handle(), WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WindowLayerTest, MouseClickOnSpeedButtonClicksWithoutTakingTheFocus) {
    TestForm form;
    form.ShowActive();
    int clicks = 0;
    form.CloseButton.OnClick = [&](Window&) { ++clicks; };
    form.Password.SetFocus();
    SendMessageA(form.CloseButton.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(form.CloseButton.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(form.Password.Focused());
    // Released outside the button: no click.
    SendMessageA(form.CloseButton.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(form.CloseButton.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
    EXPECT_EQ(clicks, 1);
}

// Notes every WM_CHANGEUISTATE that reaches a window of this thread.
class UiStateRecorder {
  public:
    UiStateRecorder()
        : hook_(SetWindowsHookExA(WH_CALLWNDPROC, Record, nullptr, GetCurrentThreadId())) {
        active_ = this;
        EXPECT_NE(hook_, nullptr);
    }
    ~UiStateRecorder() {
        if (hook_) UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    UiStateRecorder(const UiStateRecorder&) = delete;
    UiStateRecorder& operator=(const UiStateRecorder&) = delete;

    std::vector<std::pair<HWND, WPARAM>> changes;

  private:
    static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && active_ && call->message == WM_CHANGEUISTATE)
            active_->changes.emplace_back(call->hwnd, call->wParam);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static UiStateRecorder* active_;
    HHOOK hook_;
};

UiStateRecorder* UiStateRecorder::active_ = nullptr;

// Windows hides focus rectangles until a key is pressed in the window; the
// layer clears that hiding on the form whenever it gives the focus or moves
// it by Tab, so a control reached that way shows its focus. (Wine keeps no
// such state, so the request itself is what is checked.)
TEST_F(WindowLayerTest, GivingOrMovingTheFocusShowsFocusCues) {
    TestForm form;
    form.ShowActive();
    const std::pair<HWND, WPARAM> clearHiding{form.Handle(), MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS)};
    UiStateRecorder recorder;
    form.Password.SetFocus();
    EXPECT_EQ(recorder.changes, (std::vector<std::pair<HWND, WPARAM>>{clearHiding}));
    recorder.changes.clear();
    MSG tab = Message(form.Password.Handle(), WM_KEYDOWN, VK_TAB);
    EXPECT_TRUE(form.PreviewMessage(tab));
    EXPECT_TRUE(form.Button.Focused());
    EXPECT_EQ(recorder.changes, (std::vector<std::pair<HWND, WPARAM>>{clearHiding}));
}

// Reads back what the control shows on the screen.
COLORREF ShownPixel(HWND window, int x, int y) {
    UpdateWindow(window);
    GdiFlush();
    HDC dc = GetDC(window);
    COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return color;
}

// The window order follows the order of making, as a screen reader reads
// it; what is drawn over what does not: labels that overlap stack in the
// order they were made, and a label lies beneath an edit box that it reaches
// under, whose whole frame shows.
TEST_F(WindowLayerTest, LabelsStackInCreationOrderBeneathTheOtherControls) {
    TestForm form;
    TLabel first;
    TLabel second;
    TEdit box;
    first.Create(form.First, {209, {120, 62, 60, 20}, "MMMM", {16, true, clNavy}});
    second.Create(form.First, {210, {120, 62, 60, 20}, "MMMM", {16, true, clRed}});
    box.Create(form.First, {211, {170, 66, 80, 24}, {11}, 3});
    EXPECT_EQ(GetWindow(first.Handle(), GW_HWNDNEXT), second.Handle());
    EXPECT_EQ(GetWindow(second.Handle(), GW_HWNDNEXT), box.Handle());
    form.ShowActive();
    RedrawWindow(form.Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();

    RECT panel{};
    GetWindowRect(form.First.Handle(), &panel);
    HDC screen = GetDC(nullptr);
    auto at = [&](int x, int y) { return GetPixel(screen, panel.left + x, panel.top + y); };
    int red = 0, navy = 0;
    for (int y = 62; y < 82; ++y)
        for (int x = 120; x < 170; ++x) {
            red += at(x, y) == RGB(0xFF, 0x00, 0x00);
            navy += at(x, y) == RGB(0x00, 0x00, 0x80);
        }
    // The edit box's left frame, where the labels reach under it and below them.
    const COLORREF frameUnder = at(170, 70);
    const COLORREF frameBelow = at(170, 86);
    ReleaseDC(nullptr, screen);
    EXPECT_GT(red, 20) << "the second label is not drawn over the first";
    EXPECT_EQ(navy, 0) << "the first label is drawn over the second";
    EXPECT_EQ(frameUnder, frameBelow);
    EXPECT_NE(frameUnder, Rgb(0xA6CAF0)) << "the label hides the edit box's frame";
}

TEST_F(WindowLayerTest, XiButtonPaintsItsColourSetWithEdgesAndFocusRectangle) {
    TestForm form;
    form.ShowActive();
    TXiButton rose;
    rose.Create(form.First, {209, {150, 60, 100, 30}, "Non", csNeoRose, 3});
    RECT box{};
    GetClientRect(form.Button.Handle(), &box);
    const int w = box.right;
    const int h = box.bottom;
    form.Password.SetFocus();
    struct Case {
        const char* what;
        HWND button;
        int x;
        int y;
        unsigned int rgb;
    } cases[] = {
        {"border", form.Button.Handle(), 0, h / 2, 0x376F15},
        {"light edge, left", form.Button.Handle(), 1, h / 2, 0xDBF5CB},
        {"light edge, top", form.Button.Handle(), w / 2, 1, 0xDBF5CB},
        {"dark edge, right", form.Button.Handle(), w - 2, h / 2, 0x5CB924},
        {"dark edge, bottom", form.Button.Handle(), w / 2, h - 2, 0x5CB924},
        {"flat face", form.Button.Handle(), 4, h - 4, 0xB7EB98},
        {"rose border", rose.Handle(), 0, h / 2, 0x9D0000},
        {"rose gradient, top", rose.Handle(), 4, 2, 0xFFE8E8},
        {"rose gradient, bottom", rose.Handle(), 4, h - 3, 0xFF9595},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COLORREF shown = ShownPixel(c.button, c.x, c.y);
        COLORREF wanted = Rgb(c.rgb);
        // The gradient's end rows are one step from the end colours.
        int tolerance = std::string(c.what).find("gradient") != std::string::npos ? 12 : 0;
        EXPECT_NEAR(GetRValue(shown), GetRValue(wanted), tolerance);
        EXPECT_NEAR(GetGValue(shown), GetGValue(wanted), tolerance);
        EXPECT_NEAR(GetBValue(shown), GetBValue(wanted), tolerance);
    }
    // The focus rectangle lies three pixels inside, in the focus colour.
    EXPECT_EQ(ShownPixel(form.Button.Handle(), 3, 3), Rgb(0xB7EB98));
    form.Button.SetFocus();
    EXPECT_EQ(ShownPixel(form.Button.Handle(), 3, 3), Rgb(0x21A400));
    rose.SetFocus();
    EXPECT_EQ(ShownPixel(rose.Handle(), 3, 3), Rgb(0xFF5E5E));
    EXPECT_EQ(ShownPixel(form.Button.Handle(), 3, 3), Rgb(0xB7EB98));
}

TEST_F(WindowLayerTest, MessageBoxComesAboveTheTopmostFormWhichTakesItsPlaceBack) {
    TestForm form;
    int activations = 0;
    BoxWatch watch;
    watch.form = form.Handle();
    form.OnActivate = [&] {
        ++activations;
        ScopedThread watcher(watch);
        Application.ShowMessage("Bonjour\nligne deux");
        EXPECT_TRUE(form.Topmost());
        Application.Terminate();
    };
    Application.Run(form);
    EXPECT_EQ(activations, 1); // not again when the box has gone
    EXPECT_TRUE(watch.seen);
    EXPECT_EQ(watch.text, "Bonjour\nligne deux");
    EXPECT_EQ(watch.owner, form.Handle());
    EXPECT_FALSE(watch.formTopmostWhileOpen);
}

TEST_F(WindowLayerTest, AFailingHandlerShowsItsErrorAndTheProgramGoesOn) {
    TestForm form;
    BoxWatch watch;
    watch.form = form.Handle();
    watch.closeFormAfter = true;
    bool closed = false;
    form.OnClose = [&](Window&, TCloseAction&) { closed = true; };
    form.OnActivate = [&] { throw std::runtime_error("Acc\xE8s refus\xE9."); };
    {
        ScopedThread watcher(watch);
        Application.Run(form); // ends by the close command after the box
    }
    EXPECT_TRUE(watch.seen);
    EXPECT_EQ(watch.text, "Acc\xE8s refus\xE9.");
    EXPECT_TRUE(closed);
}

TEST_F(WindowLayerTest, AMessageBoxAfterAQuitRequestClosesAtOnce) {
    TestForm form;
    form.ShowActive();
    BoxWatch watch; // presses OK only if the box stays up for seconds
    watch.form = form.Handle();
    watch.pressAfterMs = 3000;
    {
        ScopedThread watcher(watch);
        Application.Terminate();
        Application.ShowMessage("vanishes");
    }
    EXPECT_FALSE(watch.pressed);
    // The quit message is still there for the event loop.
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The program's windows leave the screen the way the system expects: each
// visible one is hidden through the system's window management before it
// is destroyed. On a screen without a compositor only that makes the
// windows beneath paint themselves again; a window that just went would
// leave its pixels over the desktop. The program's own exit path: a quit
// request from the first activation, the form, then the application window.
TEST_F(WindowLayerTest, VisibleWindowsAreHiddenThroughTheSystemBeforeTheyAreDestroyed) {
    LeaveRecorder recorder;
    HWND formWindow = nullptr;
    HWND applicationWindow = Application.Handle();
    {
        TestForm form;
        formWindow = form.Handle();
        form.OnActivate = [] { Application.Terminate(); };
        Application.Run(form);
        ASSERT_TRUE(IsWindowVisible(formWindow));
        ASSERT_TRUE(IsWindowVisible(applicationWindow));
    }
    Application.DestroyHandle();
    struct Case {
        const char* name;
        HWND window;
    };
    for (const Case& c :
         {Case{"form", formWindow}, Case{"application window", applicationWindow}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IsWindow(c.window));
        EXPECT_EQ(recorder.EventsOf(c.window), (std::vector<std::string>{"hidden", "destroyed"}));
    }
}

// The program's icon (MAINICON, which this test program carries as Palvex
// does) on the window of the taskbar button and the Alt+Tab list, in both
// sizes.
TEST_F(WindowLayerTest, ApplicationWindowCarriesTheProgramIcon) {
    struct Case {
        const char* name;
        WPARAM which;
        int metric;
    };
    for (const Case& c :
         {Case{"big", ICON_BIG, SM_CXICON}, Case{"small", ICON_SMALL, SM_CXSMICON}}) {
        SCOPED_TRACE(c.name);
        const int size = GetSystemMetrics(c.metric);
        HANDLE own =
            LoadImageA(GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON, size, size, LR_SHARED);
        ASSERT_NE(own, nullptr) << "the test program carries no MAINICON";
        const LRESULT shown = SendMessageA(Application.Handle(), WM_GETICON, c.which, 0);
        EXPECT_EQ(reinterpret_cast<HANDLE>(shown), own);
    }
}

} // namespace
