// Pictures of the two panels taken from the test display, with its window
// manager, checked at a few pixels against the colours of the layout, and
// kept as PNG files in the build tree (screens/logon.png,
// screens/logon-capslock.png, screens/installation.png, screens/message.png,
// screens/logon-high-contrast.png) for the documentation (see screens.sh).
//
// High contrast: Wine always answers "off" to SPI_GETHIGHCONTRAST and cannot
// switch the scheme on, so those tests run Palvex's test build that reads the
// flag from the prefix's registry instead (HighContrastFromRegistry.cpp),
// with the scheme's colours set in the prefix as the control panel sets them.
#include "PalvexHarness.h"
#include "XDisplay.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace e2e {
namespace {

using namespace windriver;

struct Sample {
    const char* what;
    POINT at; // relative to the panel
    std::uint32_t colour;
};

// The Caps Lock notice's red: 4.9:1 on the sky blue panel.
constexpr std::uint32_t NoticeRed = 0xA00000;

// Windows' "High Contrast Black" scheme, in the words of HKCU\Control
// Panel\Colors, and the high-contrast flags with HCF_HIGHCONTRASTON (bit 0)
// set or clear.
const std::pair<const char*, const char*> HighContrastBlack[] = {
    {"Window", "0 0 0"},
    {"WindowText", "255 255 255"},
    {"WindowFrame", "255 255 255"},
    {"ButtonFace", "0 0 0"},
    {"ButtonText", "255 255 255"},
    {"ButtonHilight", "255 255 255"},
    {"ButtonShadow", "128 128 128"},
    {"GrayText", "0 255 0"},
    {"Hilight", "128 0 128"},
    {"HilightText", "255 255 255"},
};
constexpr const char* HighContrastKey = "Control Panel\\Accessibility\\HighContrast";
constexpr const char* HighContrastOn = "127";
constexpr const char* HighContrastOff = "126";

// Relative luminance and contrast ratio of two colours, as the web's
// accessibility guidelines define them.
double Luminance(const Rgb& c) {
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double Contrast(const Rgb& a, const Rgb& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The two commonest colours of a rectangle of the picture (screen pixels):
// the background, and what is drawn on it.
std::pair<Rgb, Rgb> TwoCommonestColours(const Picture& picture, const RECT& area, int& second) {
    std::map<std::uint32_t, int> counts;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const Rgb c = picture.at(x, y);
            ++counts[(c.r << 16) | (c.g << 8) | c.b];
        }
    std::pair<std::uint32_t, int> first{0, 0}, next{0, 0};
    for (const auto& entry : counts) {
        if (entry.second > first.second) {
            next = first;
            first = entry;
        } else if (entry.second > next.second) {
            next = entry;
        }
    }
    second = next.second;
    return {RgbOf(first.first), RgbOf(next.first)};
}

class PalvexScreens : public PalvexTest {
  protected:
    // Palvex's test build, with the scheme's colours in the prefix and the
    // high-contrast flag as given.
    void UseHighContrast(bool on) {
        CopyFileTo(BuiltFile(BREVALIS_E2E_PALVEX_HIGH_CONTRAST), PalvexPath());
        for (const auto& [name, colour] : HighContrastBlack)
            WriteRegString(HKEY_CURRENT_USER, "Control Panel\\Colors", name, colour);
        WriteRegString(HKEY_CURRENT_USER, HighContrastKey, "Flags",
                       on ? HighContrastOn : HighContrastOff);
    }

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
            if (ToString(picture.at(PanelLeft + x, PanelTop + y)) == ToString(RgbOf(NoticeRed)))
                ++red;
    EXPECT_GT(red, 100) << "no red notice on the panel";
    EXPECT_GE(Contrast(RgbOf(NoticeRed), RgbOf(0xA6CAF0)), 4.5);
}

// Started with high contrast on: the form and the panel in the window
// colour, the texts in the window text colour, the buttons in the system's
// button colours with a frame; the logo stays a picture.
TEST_F(PalvexScreens, LogonPanelInHighContrast) {
    UseHighContrast(true);
    const Picture picture = Take({}, IdP, "logon-high-contrast");
    ExpectColours(picture, {
                               {"form in the window colour", {-200, -200}, 0x000000},
                               {"panel in the window colour, left", {20, 150}, 0x000000},
                               {"panel in the window colour, right", {450, 110}, 0x000000},
                               {"VALIDER's face", {82, 176}, 0x000000},
                               {"VALIDER's frame", {72, 185}, 0xFFFFFF},
                               {"ANNULER's face", {306, 176}, 0x000000},
                               {"ANNULER's frame", {424, 185}, 0xFFFFFF},
                           });
    struct Text {
        const char* what;
        RECT area; // relative to the panel
    };
    const Text texts[] = {
        {"title", {96, 28, 457, 53}},
        {"user name label", {64, 84, 216, 109}},
        {"VALIDER", {74, 170, 199, 199}},
        {"X", {464, 8, 489, 33}},
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(text.what);
        const RECT area{PanelLeft + text.area.left, PanelTop + text.area.top,
                        PanelLeft + text.area.right, PanelTop + text.area.bottom};
        int drawn = 0;
        const auto [background, ink] = TwoCommonestColours(picture, area, drawn);
        EXPECT_EQ(ToString(background), ToString(RgbOf(0x000000)));
        EXPECT_EQ(ToString(ink), ToString(RgbOf(0xFFFFFF)));
        EXPECT_GT(drawn, 10);
    }
    int colourful = 0;
    for (int y = 8; y < 106; ++y)
        for (int x = 8; x < 88; ++x) {
            const Rgb c = picture.at(PanelLeft + x, PanelTop + y);
            if (!(c == RgbOf(0x000000)) && !(c == RgbOf(0xFFFFFF))) ++colourful;
        }
    EXPECT_GT(colourful, 500) << "the logo is not on the panel";
}

// The scheme switched on while the installation panel is up: Palvex hears of
// it through WM_SETTINGCHANGE, and the check box's text, white on the peach
// panel before (1.3:1), is readable.
TEST_F(PalvexScreens, CheckBoxReadableOnceHighContrastIsOn) {
    UseHighContrast(false);
    StartPalvex({"ON"});
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP2)); }));
    const RECT box = ScreenRect(Control(IdCB));
    auto panelShows = [&](std::uint32_t colour) {
        return WaitUntil([&] {
            const std::optional<Picture> screen = GrabScreen();
            return screen && screen->at(PanelLeft + 20, PanelTop + 150) == RgbOf(colour);
        });
    };
    ASSERT_TRUE(panelShows(0xFBDDBD)) << "the panel is not peach with high contrast off";

    WriteRegString(HKEY_CURRENT_USER, HighContrastKey, "Flags", HighContrastOn);
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutA(form_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0,
                                    SMTO_ABORTIFHUNG, 5000, &ignored));
    ASSERT_TRUE(panelShows(0x000000)) << "the panel did not take the window colour";
    EXPECT_TRUE(XDoTool("mousemove 2 2"));
    Pause(500); // let the check box paint
    const std::optional<Picture> screen = GrabScreen("installation-high-contrast");
    ASSERT_TRUE(screen.has_value());
    // The text, right of the square box.
    const RECT text{box.left + 20, box.top, box.right, box.bottom};
    int drawn = 0;
    const auto [background, ink] = TwoCommonestColours(*screen, text, drawn);
    EXPECT_GT(drawn, 50) << "no text on the check box";
    EXPECT_GE(Contrast(background, ink), 4.5) << ToString(ink) << " on " << ToString(background);
    ASSERT_TRUE(XKeysTo(form_, "Escape"));
    EXPECT_TRUE(Ends());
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
