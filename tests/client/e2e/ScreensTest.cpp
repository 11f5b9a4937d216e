// Pictures of the two panels taken from the test display, with its window
// manager, checked at a few pixels against the colours of the layout, and
// kept as PNG files in the build tree (screens/logon.png,
// screens/logon-capslock.png, screens/installation.png, screens/message.png)
// for the documentation (see screens.sh).
#include "PalvexHarness.h"
#include "XDisplay.h"

#include <cstdlib>

namespace e2e {
namespace {

using namespace windriver;

struct Sample {
    const char* what;
    POINT at; // relative to the panel
    std::uint32_t colour;
};

class PalvexScreens : public PalvexTest {
  protected:
    // Shows the panel of the mode, takes the whole screen and keeps it as
    // NAME.png; returns the picture. With capsLock, the key is pressed
    // through X first (and again afterwards).
    Picture Take(const std::vector<std::string>& args, int panel, const std::string& name,
                 bool capsLock = false) {
        StartPalvex(args);
        EXPECT_TRUE(WaitForForm());
        EXPECT_TRUE(WaitUntil([&] { return IsShown(Control(panel)); }));
        if (capsLock) {
            EXPECT_TRUE(XKeysTo(form_, "Caps_Lock"));
            EXPECT_TRUE(WaitUntil([&] { return IsShown(Control(IdCapsLockNotice)); }));
        }
        EXPECT_TRUE(XDoTool("mousemove 2 2")); // away from the buttons: no hover colours
        Pause(700);                            // let every control paint
        std::optional<Picture> picture = GrabScreen(name);
        EXPECT_TRUE(picture.has_value()) << "no screenshot";
        if (capsLock) {
            EXPECT_TRUE(XKeysTo(form_, "Caps_Lock"));
        }
        EXPECT_TRUE(XKeysTo(form_, "Escape"));
        EXPECT_TRUE(Ends());
        return picture.value_or(Picture{});
    }

    static void ExpectColours(const Picture& picture, const std::vector<Sample>& samples) {
        ASSERT_EQ(picture.width, ScreenWidth);
        ASSERT_EQ(picture.height, ScreenHeight);
        for (const auto& s : samples) {
            SCOPED_TRACE(s.what);
            EXPECT_EQ(ToString(picture.at(PanelLeft + s.at.x, PanelTop + s.at.y)),
                      ToString(RgbOf(s.colour)));
        }
    }

    // The rose buttons shade from their face colour at the top to their
    // gradient colour at the bottom.
    static void ExpectRoseGradient(const Picture& picture, POINT button) {
        const Rgb top = picture.at(PanelLeft + button.x + 10, PanelTop + button.y + 5);
        const Rgb bottom = picture.at(PanelLeft + button.x + 10, PanelTop + button.y + 27);
        auto within = [](const Rgb& c, std::uint32_t hex) {
            const Rgb want = RgbOf(hex);
            return std::abs(c.r - want.r) <= 32 && std::abs(c.g - want.g) <= 32 &&
                   std::abs(c.b - want.b) <= 32;
        };
        EXPECT_TRUE(within(top, 0xFFE8E8)) << ToString(top);
        EXPECT_TRUE(within(bottom, 0xFF9595)) << ToString(bottom);
        EXPECT_GT(top.g, bottom.g) << ToString(top) << " over " << ToString(bottom);
    }
};

TEST_F(PalvexScreens, LogonPanel) {
    const Picture picture = Take({}, IdP, "logon");
    ExpectColours(picture, {
                               {"black background", {-200, -200}, 0x000000},
                               {"sky blue panel, left", {20, 150}, 0xA6CAF0},
                               {"sky blue panel, right", {450, 110}, 0xA6CAF0},
                               {"green face of VALIDER", {82, 176}, 0xB7EB98},
                           });
    ExpectRoseGradient(picture, {296, 168});
}

// The notice in red in the band between the password box and the buttons;
// the rest of the panel as without it.
TEST_F(PalvexScreens, LogonPanelWithCapsLock) {
    const Picture picture = Take({}, IdP, "logon-capslock", /*capsLock*/ true);
    ExpectColours(picture, {
                               {"black background", {-200, -200}, 0x000000},
                               {"sky blue panel, left", {20, 150}, 0xA6CAF0},
                               {"sky blue panel, right", {450, 110}, 0xA6CAF0},
                               {"green face of VALIDER", {82, 176}, 0xB7EB98},
                               {"sky blue above the notice", {248, 141}, 0xA6CAF0},
                           });
    ExpectRoseGradient(picture, {296, 168});
    int red = 0;
    for (int y = 142; y < 166; ++y)
        for (int x = 72; x < 425; ++x)
            if (ToString(picture.at(PanelLeft + x, PanelTop + y)) == ToString(RgbOf(0xFF0000)))
                ++red;
    EXPECT_GT(red, 100) << "no red notice on the panel";
}

TEST_F(PalvexScreens, InstallationPanel) {
    const Picture picture = Take({"ON"}, IdP2, "installation");
    ExpectColours(picture, {
                               {"black background", {-200, -200}, 0x000000},
                               {"peach panel, left", {20, 150}, 0xFBDDBD},
                               {"peach panel, right", {450, 110}, 0xFBDDBD},
                               {"green face of INSTALLER", {74, 176}, 0xB7EB98},
                           });
    ExpectRoseGradient(picture, {296, 168});
}

// A message box over the logon panel, with its text and button painted.
TEST_F(PalvexScreens, MessageOverTheLogonPanel) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
    // A click that arrives while the window manager is still taking the
    // new window in is lost, as a person's would be: click again.
    for (int attempt = 0; attempt < 3 && !HasMessageBox(); ++attempt) {
        ASSERT_TRUE(XClickCentreOf(Control(IdXiButton1)));
        WaitUntil([&] { return HasMessageBox(); }, 5000);
    }
    EXPECT_EQ(NextMessage(), text::EnterUserName);
    ASSERT_TRUE(XDoTool("mousemove 2 2"));
    EXPECT_TRUE(WaitUntilShowsText(box_, "message")) << "the box shows no text on its face";
    ASSERT_TRUE(XKeysTo(box_, "Return"));
    EXPECT_TRUE(WaitUntil([&] { return !HasMessageBox(); }));
    // The box is hidden before the form is active again and the window
    // manager has handed it the keyboard back.
    ASSERT_TRUE(XKeysTo(form_, "Escape"));
    EXPECT_TRUE(Ends());
}

} // namespace
} // namespace e2e
