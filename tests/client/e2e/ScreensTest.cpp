// Pictures of the two panels taken from the test display with ImageMagick,
// checked at a few pixels against the colours of the layout, and kept as
// PNG files in the build tree (screens/logon.png, screens/installation.png)
// for the documentation (see screens.sh).
#include "PalvexHarness.h"

#include <cstdlib>

namespace e2e {
namespace {

using namespace windriver;

struct Sample {
    const char* what;
    POINT at; // relative to the panel
    std::uint32_t colour;
};

// A unix shell command line, for RunUnixProgram.
std::string Shell(const std::string& command) {
    return "Z:\\bin\\sh -c \"" + command + "\"";
}

class PalvexScreens : public PalvexTest {
  protected:
    // The folder the pictures go to, as a unix path.
    std::string ScreensFolder() const {
        const std::string build = EnvironmentValue("BREVALIS_TEST_BINARY_DIR");
        const std::string prefix = EnvironmentValue("BREVALIS_WINEPREFIX_UNIX");
        return (build.empty() ? prefix : build) + "/screens";
    }

    // Shows the panel of the mode, takes the whole screen and keeps it as
    // NAME.png; returns the picture.
    Picture Take(const std::vector<std::string>& args, int panel, const std::string& name) {
        StartPalvex(args);
        EXPECT_TRUE(WaitForForm());
        EXPECT_TRUE(WaitUntil([&] { return IsShown(Control(panel)); }));
        MoveMouseTo({2, 2}); // away from the buttons: no hover colours
        Pause(700);          // let every control paint
        const std::string folder = ScreensFolder();
        MakeFolders(UnixToWindowsPath(folder));
        const std::string ppm = folder + "/" + name + ".ppm";
        const std::string png = folder + "/" + name + ".png";
        DeleteFileA(UnixToWindowsPath(ppm).c_str());
        DeleteFileA(UnixToWindowsPath(png).c_str());
        // Wine starts unix programs given by their Z: path and passes DISPLAY
        // on, but does not wait for them: each file appears by a rename once
        // it is complete. Programs are named by full path, as the unix side
        // inherits the Windows PATH.
        RunUnixProgram(Shell("/usr/bin/import -window root -depth 8 ppm:" + ppm +
                             ".part && /bin/mv " + ppm + ".part " + ppm));
        std::optional<Picture> picture;
        WaitUntil(
            [&] {
                picture = ParsePpm(ReadFileBytes(UnixToWindowsPath(ppm)).value_or(""));
                return picture.has_value();
            },
            20000);
        EXPECT_TRUE(picture.has_value()) << "no screenshot in " << ppm;
        RunUnixProgram(Shell("/usr/bin/convert " + ppm + " -strip png:" + png +
                             ".part && /bin/mv " + png + ".part " + png));
        EXPECT_TRUE(WaitUntil([&] { return FileExists(UnixToWindowsPath(png)); }, 20000));
        DeleteFileA(UnixToWindowsPath(ppm).c_str());
        PressKey(VK_ESCAPE);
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

} // namespace
} // namespace e2e
