// CreateShortcut under Wine with the real shell link object and the prefix's
// own registry: where each link lands and what it stores.
#include "ShellLinkReader.h"
#include "Shortcut.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

const char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string ShellFolder(const char* value) {
    char text[MAX_PATH * 2] = {};
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_CURRENT_USER, ShellFolders, value, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return std::string();
    return text;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ShortcutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop_ = ShellFolder("Desktop");
        startMenu_ = ShellFolder("Start Menu");
        ASSERT_FALSE(desktop_.empty());
        ASSERT_FALSE(startMenu_.empty());
        CreateDirectoryA(desktop_.c_str(), nullptr);
        CreateDirectoryA(startMenu_.c_str(), nullptr);
        // A real target: the shell resolves what SetPath is given.
        CreateDirectoryA("C:\\target", nullptr);
        HANDLE f =
            CreateFileA(target_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
        // Links without a folder land on the current drive's root.
        SetCurrentDirectoryA("C:\\target");
    }

    std::string desktop_, startMenu_;
    const std::string target_ = "C:\\target\\prog.exe";
};

TEST_F(ShortcutTest, EachPlacementLandsWhereTheFlagsSay) {
    struct Case {
        const char* what;
        const char* subFolder;
        bool inStartMenu, onDesktop;
        bool expectDesktop, expectStartMenu;
    };
    const Case cases[] = {
        {"desktop only", "", false, true, true, false},
        {"start menu only", "Sub1", true, false, false, true},
        {"both flags: the start menu wins", "Sub2", true, true, false, true},
        {"start menu with a missing parent", "Missing\\Deeper", true, false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Link" + std::to_string(++n);
        CreateShortcut(name, target_, "", "", "", c.subFolder, c.inStartMenu, c.onDesktop);
        EXPECT_EQ(Exists(desktop_ + "\\" + name + ".lnk"), c.expectDesktop);
        EXPECT_EQ(Exists(startMenu_ + "\\" + c.subFolder + "\\" + name + ".lnk"),
                  c.expectStartMenu);
    }
    EXPECT_FALSE(Exists(startMenu_ + "\\Missing")) << "only one folder level is made";
}

TEST_F(ShortcutTest, StoresTargetArgumentsAndTheTargetsFolderWhenNoneIsGiven) {
    CreateShortcut("Stored", target_, "-x ON", "", "", "", false, true);
    const auto link = LoadShellLink(desktop_ + "\\Stored.lnk");
    ASSERT_TRUE(link.has_value());
    EXPECT_STREQ(link->path.c_str(), target_.c_str());
    EXPECT_EQ(link->arguments, "-x ON");
    EXPECT_EQ(link->workingFolder, "C:\\target\\");
}

TEST_F(ShortcutTest, AGivenFolderIgnoresFlagsAndSubFolder) {
    CreateDirectoryA("C:\\links", nullptr);
    CreateShortcut("Given", target_, "", "C:\\work\\", "C:\\links", "Ignored", true, true);
    EXPECT_TRUE(Exists("C:\\links\\Given.lnk"));
    EXPECT_FALSE(Exists(desktop_ + "\\Given.lnk"));
    EXPECT_FALSE(Exists(startMenu_ + "\\Ignored"));
    const auto link = LoadShellLink("C:\\links\\Given.lnk");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->workingFolder, "C:\\work\\");
}

TEST_F(ShortcutTest, NoFolderAndNoFlagSavesOnTheCurrentDrivesRoot) {
    CreateShortcut("AtRoot", target_, "", "", "", "", false, false);
    EXPECT_TRUE(Exists("C:\\AtRoot.lnk"));
    EXPECT_FALSE(Exists(desktop_ + "\\AtRoot.lnk"));
}

TEST_F(ShortcutTest, ASecondCallOverwritesTheLink) {
    const std::string other = "C:\\target\\other.exe";
    CloseHandle(CreateFileA(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    CreateShortcut("Twice", target_, "first", "", "", "", false, true);
    CreateShortcut("Twice", other, "second", "", "", "", false, true);
    const auto link = LoadShellLink(desktop_ + "\\Twice.lnk");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->path, other);
    EXPECT_EQ(link->arguments, "second");
}

TEST_F(ShortcutTest, AnAbsentShellFoldersKeyIsCreated) {
    RegDeleteKeyA(HKEY_CURRENT_USER, ShellFolders);
    CreateShortcut("NoKey", target_, "", "", "C:\\target", "", false, false);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, KEY_READ, &key), ERROR_SUCCESS);
    if (key) RegCloseKey(key);
    EXPECT_TRUE(Exists("C:\\target\\NoKey.lnk"));
}

} // namespace
