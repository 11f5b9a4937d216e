// CreateShortcut under Wine with the real shell link object and the prefix's
// own registry: where each link lands and what it stores.
#include "ShellLinkReader.h"
#include "Shortcut.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Each test calls CreateShortcut and then looks on disk for the ".lnk" file; some also load it
// back to compare target, arguments and working folder. The expected places come from the user's
// Shell Folders key, which SetUp reads before a test changes it. SetUp also makes those folders, a
// target file, and C: the current drive, on which the checks of the root depend. Files and
// registry values outlive a test, so each test uses link names of its own.
const char ShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// An empty result means that the value could not be read as a string into the buffer. RegGetValueA
// ends the text with a null, so the buffer can be returned as it is.
std::string ShellFolder(const char* value) {
    char text[MAX_PATH * 2] = {};
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_CURRENT_USER, ShellFolders, value, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return std::string();
    return text;
}

// Makes the key when it is absent, unlike DeleteValue, which needs it to exist. A failed ASSERT
// leaves only this helper, not the test that called it.
void SetValue(const char* value, const std::string& data, DWORD type) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a registry string includes its final null: "C:\links" has 8 characters and is
    // written as 9 bytes.
    RegSetValueExA(key, value, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                   DWORD(data.size() + 1));
    RegCloseKey(key);
}

void DeleteValue(const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegDeleteValueA(key, value);
    RegCloseKey(key);
}

// True for files and folders alike; the tests ask about both.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ShortcutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop_ = ShellFolder("Desktop");
        startMenu_ = ShellFolder("Start Menu");
        // With an empty folder the paths built below would begin with '\' and name the drive's
        // root, so the checks would look in the wrong place.
        ASSERT_FALSE(desktop_.empty());
        ASSERT_FALSE(startMenu_.empty());
        // These calls fail when the folder is already there, which is fine, so their results are
        // not looked at.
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

    // Read again for each test, these keep the folders as they were before the test body touches
    // the registry.
    std::string desktop_, startMenu_;
    const std::string target_ = "C:\\target\\prog.exe";
};

TEST_F(ShortcutTest, EachPlacementLandsWhereTheFlagsSay) {
    struct Case {
        const char* what;
        const char* subFolder;
        bool inStartMenu, onDesktop;
        bool expectDesktop, expectStartMenu; // where the link lands; saved when either
    };
    const Case cases[] = {
        {"desktop only", "", false, true, true, false},
        {"start menu only", "Sub1", true, false, false, true},
        {"both flags: the start menu wins", "Sub2", true, true, false, true},
        {"start menu with a missing parent", "Missing\\Deeper", true, false, false, false},
    };
    // A number in each name keeps a link left by one case from answering for the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Link" + std::to_string(++n);
        // The call has to report success exactly when a link is expected in one of the two places.
        EXPECT_EQ(
            CreateShortcut(name, target_, "", "", "", c.subFolder, c.inStartMenu, c.onDesktop),
            c.expectDesktop || c.expectStartMenu);
        EXPECT_EQ(Exists(desktop_ + "\\" + name + ".lnk"), c.expectDesktop);
        // With an empty subfolder the path holds two separators in a row, which Windows reads as
        // one.
        EXPECT_EQ(Exists(startMenu_ + "\\" + c.subFolder + "\\" + name + ".lnk"),
                  c.expectStartMenu);
    }
    EXPECT_FALSE(Exists(startMenu_ + "\\Missing")) << "only one folder level is made";
}

TEST_F(ShortcutTest, StoresTargetArgumentsAndTheTargetsFolderWhenNoneIsGiven) {
    EXPECT_TRUE(CreateShortcut("Stored", target_, "-x ON", "", "", "", false, true));
    const auto link = LoadShellLink(desktop_ + "\\Stored.lnk");
    ASSERT_TRUE(link.has_value());
    EXPECT_STREQ(link->path.c_str(), target_.c_str());
    EXPECT_EQ(link->arguments, "-x ON");
    // The folder taken from the target keeps its final '\'.
    EXPECT_EQ(link->workingFolder, "C:\\target\\");
}

TEST_F(ShortcutTest, AGivenFolderIgnoresFlagsAndSubFolder) {
    CreateDirectoryA("C:\\links", nullptr);
    // The fourth argument is the link's working folder and the fifth the folder the link is saved
    // in; both flags are set to show that the fifth overrides them.
    EXPECT_TRUE(
        CreateShortcut("Given", target_, "", "C:\\work\\", "C:\\links", "Ignored", true, true));
    EXPECT_TRUE(Exists("C:\\links\\Given.lnk"));
    EXPECT_FALSE(Exists(desktop_ + "\\Given.lnk"));
    // Not even the subfolder may be made when it is not used.
    EXPECT_FALSE(Exists(startMenu_ + "\\Ignored"));
    const auto link = LoadShellLink("C:\\links\\Given.lnk");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->workingFolder, "C:\\work\\");
}

TEST_F(ShortcutTest, NoFolderAndNoFlagSavesOnTheCurrentDrivesRoot) {
    EXPECT_TRUE(CreateShortcut("AtRoot", target_, "", "", "", "", false, false));
    // The root is that of C: because SetUp made "C:\target" current.
    EXPECT_TRUE(Exists("C:\\AtRoot.lnk"));
    EXPECT_FALSE(Exists(desktop_ + "\\AtRoot.lnk"));
}

TEST_F(ShortcutTest, ASecondCallOverwritesTheLink) {
    const std::string other = "C:\\target\\other.exe";
    // Only the file's existence matters, so it is closed at once and stays empty.
    CloseHandle(CreateFileA(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    CreateShortcut("Twice", target_, "first", "", "", "", false, true);
    CreateShortcut("Twice", other, "second", "", "", "", false, true);
    const auto link = LoadShellLink(desktop_ + "\\Twice.lnk");
    ASSERT_TRUE(link.has_value());
    // Target and arguments are both compared, so a link that kept either from the first call would
    // show.
    EXPECT_EQ(link->path, other);
    EXPECT_EQ(link->arguments, "second");
}

// Only the first call of a process meets the key absent: starting COM
// under Wine writes the key again.
TEST_F(ShortcutTest, AnAbsentShellFoldersKeySavesNothingOnTheRoot) {
    // SetUp has already read desktop_, so the old folder can still be checked after the key is
    // gone.
    RegDeleteKeyA(HKEY_CURRENT_USER, ShellFolders);
    EXPECT_FALSE(CreateShortcut("NoKey", target_, "", "", "", "", false, true));
    EXPECT_FALSE(Exists("C:\\NoKey.lnk"));
    EXPECT_FALSE(Exists(desktop_ + "\\NoKey.lnk"));
    // A given folder needs nothing from the key.
    EXPECT_TRUE(CreateShortcut("NoKeyGiven", target_, "", "", "C:\\target", "", false, false));
    EXPECT_TRUE(Exists("C:\\target\\NoKeyGiven.lnk"));
}

TEST_F(ShortcutTest, AMissingFolderValueSavesNothingAndFails) {
    struct Case {
        const char* value;
        const char* subFolder;
        bool inStartMenu, onDesktop;
    };
    const Case cases[] = {
        {"Desktop", "", false, true},
        {"Start Menu", "Sub", true, false},
        {"Start Menu", "Sub", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.onDesktop && c.inStartMenu ? ", both flags" : ""));
        // Saved before the value is deleted and written back at the end of the round: the last two
        // cases both delete "Start Menu" and need it there first.
        const std::string saved = ShellFolder(c.value);
        DeleteValue(c.value);
        const std::string name = "Missing" + std::to_string(++n);
        EXPECT_FALSE(
            CreateShortcut(name, target_, "", "", "", c.subFolder, c.inStartMenu, c.onDesktop));
        EXPECT_FALSE(Exists("C:\\" + name + ".lnk"));
        // An empty start menu path followed by "\Sub" would make this folder on the root.
        EXPECT_FALSE(Exists("C:\\Sub"));
        // With both flags set, a missing start menu must not fall back to the desktop.
        EXPECT_FALSE(Exists(desktop_ + "\\" + name + ".lnk"));
        // The checks above are EXPECTs, which do not end the test, so the value is restored even
        // after one fails.
        SetValue(c.value, saved, REG_SZ);
    }
}

TEST_F(ShortcutTest, ExpandableFolderValuesAreExpanded) {
    ASSERT_TRUE(SetEnvironmentVariableA("BREVALIS_LINKS", "C:\\links"));
    CreateDirectoryA("C:\\links", nullptr);
    // CreateDirectoryA makes one level at a time, so the parent comes first.
    CreateDirectoryA("C:\\links\\desk", nullptr);
    CreateDirectoryA("C:\\links\\menu", nullptr);
    // Expansion turns this into "C:\links\desk", using the variable set above in this process.
    SetValue("Desktop", "%BREVALIS_LINKS%\\desk", REG_EXPAND_SZ);
    SetValue("Start Menu", "%BREVALIS_LINKS%\\menu", REG_EXPAND_SZ);
    EXPECT_TRUE(CreateShortcut("OnDesk", target_, "", "", "", "", false, true));
    EXPECT_TRUE(CreateShortcut("InMenu", target_, "", "", "", "Sub", true, false));
    EXPECT_TRUE(Exists("C:\\links\\desk\\OnDesk.lnk"));
    EXPECT_TRUE(Exists("C:\\links\\menu\\Sub\\InMenu.lnk"));
}

TEST_F(ShortcutTest, AShellFoldersKeyThatMayOnlyBeReadIsRead) {
    // Everyone may read the key, nobody may change it.
    HKEY key = nullptr;
    // Only the rights to read and to replace the access list are asked for.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, READ_CONTROL | WRITE_DAC, &key),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // One entry needs 28 bytes here: 8 for the list's header and 20 for the entry with its 12-byte
    // SID.
    alignas(ACL) char aclBytes[256];
    auto* acl = reinterpret_cast<ACL*>(aclBytes);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION));
    // What no entry grants is denied, so this single entry leaves reading and nothing else.
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
    RegCloseKey(key);
    FreeSid(everyone);

    HKEY writable = nullptr;
    // Opening for writing shows whether the list has any effect; if it succeeds, the checks below
    // would prove nothing.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ShellFolders, 0, KEY_SET_VALUE, &writable) ==
        ERROR_SUCCESS) {
        RegCloseKey(writable);
        GTEST_SKIP() << "the key's access list is not enforced here";
    }
    // Passes only if the key is opened with no more than read access.
    EXPECT_TRUE(CreateShortcut("ReadOnly", target_, "", "", "", "", false, true));
    EXPECT_TRUE(Exists(desktop_ + "\\ReadOnly.lnk"));
    EXPECT_FALSE(Exists("C:\\ReadOnly.lnk"));
}

} // namespace
