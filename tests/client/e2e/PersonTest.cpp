// Palvex as a person meets it: a display with a window manager (openbox),
// keys and clicks that come through the X server (xdotool), never through
// Wine, and a picture of the screen to see what the person sees.
#include "PalvexHarness.h"
#include "XDisplay.h"

namespace e2e {
namespace {

using namespace windriver;

class PalvexAsAPerson : public PalvexTest {
  protected:
    // Palvex started as the first program of the session, before any
    // taskbar is on screen.
    void SetUp() override {
        PalvexTest::SetUp();
        showWinesTray_ = false;
    }

    // Starts Palvex and waits until its form is up, without touching it.
    void StartAndWaitForForm(const std::vector<std::string>& args, const std::string& refuse = "") {
        StartPalvex(args, refuse);
        form_ = WaitForTopLevelWindow(palvex_->id(), "TForm1");
        ASSERT_NE(form_, nullptr) << "Palvex showed no TForm1 window";
    }

    // Starts Palvex and waits until its form is up and the keyboard focus is
    // in `focused` (0: the form itself, with no panel shown).
    void StartAndWaitForFocus(const std::vector<std::string>& args, int focused,
                              const std::string& refuse = "") {
        StartAndWaitForForm(args, refuse);
        if (!form_) return;
        HWND expected = focused ? Control(focused) : form_;
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == expected; }))
            << "the focus is not where the tab order puts it";
        EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == form_; }))
            << "the form was not activated";
        // The window manager hands the keyboard over a little later.
        const unsigned long window = XWindowOf(form_);
        EXPECT_NE(window, 0u);
        EXPECT_TRUE(WaitUntil([&] { return XInputFocus() == window; }))
            << "the display's keyboard focus is not on the form";
    }

    // Waits until the open box shows its text and button on the screen.
    bool BoxIsPainted() { return box_ && WaitUntilShowsText(box_); }
};

TEST_F(PalvexAsAPerson, TypesAtOnceAndReadsTheConnectionError) {
    StartAndWaitForFocus({}, IdEdit1, "all");
    // xdotool's "type" takes every word after it as text: one call each.
    ASSERT_TRUE(XDoTool("type --delay 40 anna"));
    ASSERT_TRUE(XDoTool("key Tab"));
    ASSERT_TRUE(XDoTool("type --delay 40 secret"));
    ASSERT_TRUE(XDoTool("key Return"));
    EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(text::WrongCredentials));
    EXPECT_TRUE(BoxIsPainted()) << "the box shows no text on its face";
    const std::vector<MprCall> calls = MprCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0],
              (MprCall{"WNetAddConnection2A", "p:", "\\\\" BREVALIS_E2E_SERVER_NAME "\\anna",
                       "anna", "secret", "0", "1", ""}));
    ASSERT_TRUE(XKeysTo(box_, "Return"));
    EXPECT_TRUE(Ends());
}

// The common share is refused once (the server restarting): the message says
// so, and the pupil's second "VALIDER" logs on with the personal drive that
// the first one mapped, which is never disconnected.
TEST_F(PalvexAsAPerson, ValiderAgainAfterTheCommonShareWasOutOfReach) {
    const std::string server = "\\\\" BREVALIS_E2E_SERVER_NAME "\\";
    StartAndWaitForFocus({}, IdEdit1, server + "mes_partages=67#1");
    ASSERT_TRUE(XDoTool("type --delay 40 anna"));
    ASSERT_TRUE(XDoTool("key Tab"));
    ASSERT_TRUE(XDoTool("type --delay 40 secret"));
    ASSERT_TRUE(XClickCentreOf(Control(IdXiButton1)));
    EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(text::ServerOutOfReach));
    EXPECT_TRUE(BoxIsPainted()) << "the box shows no text on its face";
    ASSERT_TRUE(XKeysTo(box_, "Return"));
    ASSERT_TRUE(WaitUntil([&] { return !HasMessageBox(); }));
    EXPECT_TRUE(palvex_->running());

    ASSERT_TRUE(XClickCentreOf(Control(IdXiButton1)));
    EXPECT_TRUE(Ends());
    const MprCall mapP = {
        "WNetAddConnection2A", "p:", server + "anna", "anna", "secret", "0", "1", ""};
    const MprCall mapQ = {
        "WNetAddConnection2A", "q:", server + "mes_partages", "anna", "secret", "0", "1", ""};
    const std::vector<MprCall> expected = {
        mapP, mapQ, mapP, {"WNetGetConnectionA", "p:"}, mapQ,
    };
    EXPECT_EQ(MprCalls(), expected) << "nothing may be disconnected";
}

// Caps Lock pressed through X while the pupil types: the notice comes up on
// the panel in dark red, and goes when the key is pressed again.
TEST_F(PalvexAsAPerson, CapsLockNoticeComesAndGoesWithTheKey) {
    StartAndWaitForFocus({}, IdEdit1);
    const HWND notice = Control(IdCapsLockNotice);
    ASSERT_NE(notice, nullptr);
    const RECT area = ScreenRect(notice);
    auto redPixels = [&](const Picture& screen) {
        int red = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const Rgb c = screen.at(x, y);
                if (c.r >= 0x90 && c.r <= 0xB0 && c.g < 0x20 && c.b < 0x20) ++red; // A0 00 00
            }
        return red;
    };
    auto screenShows = [&](bool shown) {
        return WaitUntil([&] {
            const std::optional<Picture> screen = GrabScreen();
            return screen && (redPixels(*screen) > 50) == shown;
        });
    };
    EXPECT_FALSE(IsShown(notice));
    EXPECT_TRUE(screenShows(false)) << "a notice is on screen with Caps Lock off";

    ASSERT_TRUE(XDoTool("type --delay 40 an"));
    ASSERT_TRUE(XDoTool("key Caps_Lock"));
    EXPECT_TRUE(WaitUntil([&] { return IsShown(notice); })) << "Wine did not see Caps Lock on";
    EXPECT_TRUE(screenShows(true)) << "the notice is not on screen";
    ASSERT_TRUE(XDoTool("type --delay 40 na"));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IdEdit1)) == "anNA"; }))
        << WindowText(Control(IdEdit1));
    EXPECT_EQ(FocusOf(palvex_->id()), Control(IdEdit1)) << "the notice took the focus";

    // Pressed again with the focus on a button: the notice follows the key
    // whatever has the focus.
    ASSERT_TRUE(XDoTool("key Tab Tab"));
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == Control(IdXiButton1); }));
    ASSERT_TRUE(XDoTool("key Caps_Lock"));
    EXPECT_TRUE(WaitUntil([&] { return !IsShown(notice); })) << "Wine did not see Caps Lock off";
    EXPECT_TRUE(screenShows(false)) << "the notice stayed on screen";
    ASSERT_TRUE(XDoTool("key Escape"));
    EXPECT_TRUE(Ends());
}

TEST_F(PalvexAsAPerson, EscRightAfterStartEndsWithinTwoSeconds) {
    struct Mode {
        const char* what;
        std::vector<std::string> args;
        int focused;
    };
    const Mode modes[] = {
        {"logon panel", {}, IdEdit1},
        {"installation panel", {"ON"}, IdCB},
        {"black screen", {"XYZ"}, 0},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        StartAndWaitForFocus(mode.args, mode.focused);
        ASSERT_TRUE(XDoTool("key Escape"));
        EXPECT_TRUE(Ends(2000)) << "still running 2 s after Esc";
        EXPECT_TRUE(Ends());
    }
}

TEST_F(PalvexAsAPerson, InstallerShowsItsMessageThenLogsOff) {
    StartSentinel();
    // A person clicks what the screen shows: the window manager has placed
    // the form and given it the keyboard once the click can reach it.
    StartAndWaitForFocus({"ON"}, IdCB);
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); }));
    ASSERT_TRUE(XClickCentreOf(Control(IdXiButton2)));
    EXPECT_EQ(NextMessage(), text::InstallationDone);
    EXPECT_TRUE(BoxIsPainted()) << "the box shows no text on its face";
    ASSERT_TRUE(XKeysTo(box_, "Return"));
    EXPECT_TRUE(WaitForLogoff()) << ::testing::PrintToString(SentinelLines());
    EXPECT_TRUE(Ends());
}

} // namespace
} // namespace e2e
