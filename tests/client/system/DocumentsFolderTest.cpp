/*
 * Checks the redirection of the documents folder to P:\, its undoing, and the program's entry in
 * the machine's Run key. Redirecting saves the former path as the first line of cle.txt and then
 * writes both shell-folder values; restoring reads that line and writes it back to both. The
 * fixture gives its tests a temporary WorkDir and known registry values, so file and registry can
 * be compared before and after. The order of steps matters: when the path cannot be saved, the
 * registry has to stay unchanged.
 */
#include "SystemTestSupport.h"

#include <string>

#include "ClientError.h"
#include "ClientState.h"
#include "DocumentsFolder.h"
#include "Registry.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadBytes;
using testsupport::ReadValue;
using testsupport::TempFolder;
using testsupport::WriteBytes;
using testsupport::WriteValue;

constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// Holds the form that may contain variables such as %USERPROFILE%, whereas Shell Folders holds the
// expanded path.
constexpr const char* kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A documents path with Windows-1252 letters and a blank.
const std::string kLocalDocuments = "C:\\users\\\xC9l\xE8ve\\Mes documents";

// Starts each test from an account that was never redirected. The two keys hold different texts,
// so a test can tell which of them was saved or written.
class DocumentsFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // WorkDir is a global of the whole process, so its former value is kept here and put back
        // in TearDown.
        savedWorkDir_ = WorkDir;
        WorkDir = folder_.path();
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", kLocalDocuments);
        WriteValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal", "%USERPROFILE%\\Documents",
                   REG_EXPAND_SZ);
    }
    void TearDown() override { WorkDir = savedWorkDir_; }

    // The name is appended directly, so the folder's path has to end in a backslash.
    std::string CleTxt() const { return folder_.path() + "cle.txt"; }
    // The state "INSTALLER" leaves: both keys name the personal drive.
    static void PointAtP() {
        // Writes the registry directly and leaves cle.txt out, so a test can combine the
        // redirected state with a file of its own or with none.
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", "P:\\");
        WriteValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal", "P:\\");
    }
    static std::string ShellPersonal() {
        return ReadValue(HKEY_CURRENT_USER, kShellFolders, "Personal").data;
    }
    static std::string UserShellPersonal() {
        return ReadValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal").data;
    }

    TempFolder folder_;

  private:
    std::string savedWorkDir_;
};

TEST_F(DocumentsFolderTest, RedirectSavesFormerPathAndPointsAtP) {
    RedirectDocumentsFolder();
    // The saved path is the expanded one from Shell Folders, not the %USERPROFILE% text from User
    // Shell Folders.
    EXPECT_EQ(ReadBytes(CleTxt()), kLocalDocuments + "\r\n");
    EXPECT_EQ(ShellPersonal(), "P:\\");
    const testsupport::RegValue user = ReadValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal");
    EXPECT_EQ(user.data, "P:\\");
    // The fixture stored this value as REG_EXPAND_SZ, so the type has to be rewritten together
    // with the text.
    EXPECT_EQ(user.type, static_cast<DWORD>(REG_SZ));
}

TEST_F(DocumentsFolderTest, EmptyOrMissingFormerPathSavesOnlyTheLineEnd) {
    struct Case {
        const char* name;
        bool present;
    };
    for (const Case& c : {Case{"empty value", true}, Case{"missing value", false}}) {
        SCOPED_TRACE(c.name);
        if (c.present)
            WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", "");
        else
            testsupport::DeleteValue(HKEY_CURRENT_USER, kShellFolders, "Personal");
        RedirectDocumentsFolder();
        // A missing value is saved just like an empty one. The resulting empty first line later
        // counts as no saved path.
        EXPECT_EQ(ReadBytes(CleTxt()), "\r\n");
        EXPECT_EQ(ShellPersonal(), "P:\\");
    }
}

TEST_F(DocumentsFolderTest, RestoreWritesTheSavedPathBackAndKeepsCleTxt) {
    RedirectDocumentsFolder();
    EXPECT_TRUE(RestoreDocumentsFolder());
    EXPECT_EQ(ShellPersonal(), kLocalDocuments);
    const testsupport::RegValue user = ReadValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal");
    // Both keys receive the expanded path as REG_SZ; the former %USERPROFILE% text is not brought
    // back.
    EXPECT_EQ(user.data, kLocalDocuments);
    EXPECT_EQ(user.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(ReadBytes(CleTxt()), kLocalDocuments + "\r\n");
}

TEST_F(DocumentsFolderTest, SecondRedirectKeepsTheSavedPath) {
    struct Case {
        const char* name;
        const char* redirected; // what the folder says before the second redirect
    };
    for (const Case& c : {Case{"as written", "P:\\"}, Case{"lower case", "p:\\"}}) {
        SCOPED_TRACE(c.name);
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", kLocalDocuments);
        RedirectDocumentsFolder();
        // Changes Shell Folders alone, as that is the value from which the redirect takes the path
        // to save.
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", c.redirected);
        RedirectDocumentsFolder();
        EXPECT_EQ(ReadBytes(CleTxt()), kLocalDocuments + "\r\n");
        EXPECT_EQ(ShellPersonal(), "P:\\");
        EXPECT_EQ(UserShellPersonal(), "P:\\");
        EXPECT_TRUE(RestoreDocumentsFolder());
        EXPECT_EQ(ShellPersonal(), kLocalDocuments);
        EXPECT_EQ(UserShellPersonal(), kLocalDocuments);
    }
}

TEST_F(DocumentsFolderTest, EmptySavedPathCountsAsNone) {
    WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", "P:\\");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last literal is split because a hex escape takes in all hex digits that follow, and D is
    // one. Later lines do not stand in for an empty first one: "\r\nD:\Docs\r\n" restores nothing.
    const Case cases[] = {
        {"only a line end", "\r\n"},
        {"empty file", ""},
        {"empty first line, path on the second", "\r\nD:\\Docs\r\n"},
        {"Ctrl+Z at once", "\x1A"
                           "D:\\Docs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(CleTxt(), c.bytes);
        EXPECT_FALSE(RestoreDocumentsFolder());
        EXPECT_EQ(ShellPersonal(), "P:\\");
        const testsupport::RegValue user =
            ReadValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal");
        EXPECT_EQ(user.data, "%USERPROFILE%\\Documents");
        EXPECT_EQ(user.type, static_cast<DWORD>(REG_EXPAND_SZ));
    }
}

TEST_F(DocumentsFolderTest, RestoreWithoutCleTxtChangesNothing) {
    // Both keys name P:\, so the account counts as redirected and the false result is due to the
    // missing file. The test relies on there being no cle.txt beside the test program either.
    PointAtP();
    EXPECT_FALSE(RestoreDocumentsFolder());
    EXPECT_EQ(ShellPersonal(), "P:\\");
    EXPECT_EQ(UserShellPersonal(), "P:\\");
    EXPECT_FALSE(FileExists(CleTxt()));
}

// cle.txt is looked for in WorkDir and beside the program, never in
// whatever the current folder has become since.
TEST_F(DocumentsFolderTest, RestoreDoesNotLookInTheCurrentFolder) {
    TempFolder elsewhere;
    WriteBytes(elsewhere.path() + "cle.txt", "D:\\Ailleurs\r\n");
    // From here on, opening cle.txt by its bare name would find this copy and restore D:\Ailleurs.
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.path().c_str()));
    PointAtP();
    EXPECT_FALSE(RestoreDocumentsFolder());
    EXPECT_EQ(ShellPersonal(), "P:\\");
}

TEST_F(DocumentsFolderTest, RestoreTakesTheFirstLineByTheSettingsRules) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string folder;
    };
    // In the third row Ctrl+Z ends the file and the blanks on both sides stay, which leaves " D:\A
    // b ". In the last row the CR has no LF after it and simply disappears, so "E:\Lone\rCR\n"
    // gives E:\LoneCR.
    const Case cases[] = {
        {"CR LF and more lines", "D:\\Docs\r\nsecond\r\n", "D:\\Docs"},
        {"no line end", "D:\\Docs", "D:\\Docs"},
        {"blanks kept, Ctrl+Z ends",
         " D:\\A b \x1A"
         "junk",
         " D:\\A b "},
        {"lone CR dropped", "E:\\Lone\rCR\n", "E:\\LoneCR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointAtP();
        WriteBytes(CleTxt(), c.bytes);
        EXPECT_TRUE(RestoreDocumentsFolder());
        EXPECT_EQ(ShellPersonal(), c.folder);
        EXPECT_EQ(UserShellPersonal(), c.folder);
    }
}

TEST_F(DocumentsFolderTest, CleTxtThatCannotBeWrittenStopsBeforeTheRegistry) {
    // A folder that already bears the name cle.txt keeps the file from being created, whatever
    // rights the user has.
    ASSERT_TRUE(CreateDirectoryA(CleTxt().c_str(), nullptr));
    EXPECT_THROW(RedirectDocumentsFolder(), ClientError);
    // Both values are still those of the fixture. Had they been changed before the save failed,
    // the former path would be lost.
    EXPECT_EQ(ShellPersonal(), kLocalDocuments);
    EXPECT_EQ(UserShellPersonal(), "%USERPROFILE%\\Documents");
}

TEST_F(DocumentsFolderTest, ReadOnlyCleTxtIsAnErrorAndKeepsItsContent) {
    WriteBytes(CleTxt(), "D:\\Premier\r\n");
    ASSERT_TRUE(SetFileAttributesA(CleTxt().c_str(), FILE_ATTRIBUTE_READONLY));
    // OPEN_EXISTING leaves the content alone, so this tries out write access without disturbing
    // what is checked below.
    HANDLE probe = CreateFileA(CleTxt().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        // Wine running as root keeps the attribute but lets every write through.
        CloseHandle(probe);
        GTEST_SKIP() << "the read-only attribute is not enforced here";
    }
    EXPECT_THROW(RedirectDocumentsFolder(), ClientError);
    // The path saved earlier has to survive the failed attempt.
    EXPECT_EQ(ReadBytes(CleTxt()), "D:\\Premier\r\n");
    EXPECT_EQ(ShellPersonal(), kLocalDocuments);
}

TEST_F(DocumentsFolderTest, WorkDirThatDoesNotExistIsAnError) {
    // TearDown puts the former WorkDir back, so the test can change it freely.
    WorkDir = folder_.path() + "absent\\";
    EXPECT_THROW(RedirectDocumentsFolder(), ClientError);
    EXPECT_EQ(ShellPersonal(), kLocalDocuments);
}

TEST_F(DocumentsFolderTest, CleTxtThatCannotBeReadIsAnError) {
    PointAtP();
    WriteBytes(CleTxt(), "D:\\Docs\r\n");
    // A share mode of 0 shuts out other opens until the handle is closed. The file exists but
    // cannot be read, which has to be an error, while a missing file merely gives false.
    HANDLE held = CreateFileA(CleTxt().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(RestoreDocumentsFolder(), ClientError);
    CloseHandle(held);
    EXPECT_EQ(ShellPersonal(), "P:\\");
}

// cle.txt may be one file for every account of the machine (the one beside
// the program): only an account whose folder names the personal drive is
// given the saved path back.
TEST_F(DocumentsFolderTest, RestoreOnlyAnAccountThatWasRedirected) {
    struct Case {
        const char* name;
        std::string shellFolders;
        std::string userShellFolders;
        const char* userDrive;
        bool restored;
    };
    const std::string expandable = "%USERPROFILE%\\Documents";
    const Case cases[] = {
        {"never redirected", kLocalDocuments, expandable, "p:", false},
        {"root of another drive", "D:\\", "D:\\", "p:", false},
        {"the drive without its root", "P:", "P:", "p:", false},
        {"a folder on the personal drive", "P:\\Travail", "P:\\Travail", "p:", false},
        {"root of another drive, no personal drive named", "\\", "\\", "", false},
        {"redirected", "P:\\", "P:\\", "p:", true},
        {"redirected, lower case", "p:\\", "p:\\", "p:", true},
        {"redirected, no personal drive named", "P:\\", "P:\\", "", true},
        {"only Shell Folders redirected", "P:\\", expandable, "p:", true},
        {"only User Shell Folders redirected", kLocalDocuments, "P:\\", "p:", true},
        // A school policy may put the documents at the root of the drive
        // that disques.txt names: that is the account's own folder.
        {"root of the personal drive of disques.txt", "H:\\", "h:\\", "h:", false},
        {"root of a drive that is not the personal one", "X:\\", "X:\\", "p:", false},
    };
    // The fixture does not look after this global, so the test saves it and puts it back after the
    // loop.
    const std::string savedUserDrive = UserDrive;
    const std::string saved = "D:\\Sauvegarde";
    WriteBytes(CleTxt(), saved + "\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDrive = c.userDrive;
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", c.shellFolders);
        // The %USERPROFILE% text gets its proper type, so that the check below can tell whether a
        // refused restore left the type alone too.
        WriteValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal", c.userShellFolders,
                   c.userShellFolders == expandable ? REG_EXPAND_SZ : REG_SZ);
        EXPECT_EQ(RestoreDocumentsFolder(), c.restored);
        // A restored row shows D:\Sauvegarde in both keys, even where just one of them had named
        // P:\. A refused row keeps its own text, letter case included.
        EXPECT_EQ(ShellPersonal(), c.restored ? saved : c.shellFolders);
        const testsupport::RegValue user =
            ReadValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal");
        EXPECT_EQ(user.data, c.restored ? saved : c.userShellFolders);
        if (!c.restored && c.userShellFolders == expandable) {
            EXPECT_EQ(user.type, static_cast<DWORD>(REG_EXPAND_SZ));
        }
    }
    UserDrive = savedUserDrive;
    EXPECT_EQ(ReadBytes(CleTxt()), saved + "\r\n");
}

// An account that was never redirected is not touched at all: missing
// shell keys are not created, and a cle.txt that cannot be read is no
// error for it.
TEST_F(DocumentsFolderTest, AnAccountThatWasNeverRedirectedIsLeftAlone) {
    WriteBytes(CleTxt(), "D:\\Docs\r\n");
    // The file is locked, yet no error may arise: the registry values have to rule the account out
    // before cle.txt is opened.
    HANDLE held = CreateFileA(CleTxt().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Starts as true, so the check after the call passes only if the call really returned false.
    bool restored = true;
    EXPECT_NO_THROW(restored = RestoreDocumentsFolder());
    EXPECT_FALSE(restored);
    CloseHandle(held);
    EXPECT_EQ(ShellPersonal(), kLocalDocuments);

    // Looking at the values through a call that creates missing keys would bring these two back,
    // which the last two checks would notice.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kShellFolders), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kUserShellFolders), ERROR_SUCCESS);
    EXPECT_FALSE(RestoreDocumentsFolder());
    EXPECT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, kShellFolders));
    EXPECT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, kUserShellFolders));
}

// HKEY_CURRENT_USER of this process pointed at one of two keys for
// the time of a session: two accounts' registries side by side.
class AccountSession {
  public:
    // The override holds for the whole process, so sessions must follow one another and not
    // overlap.
    explicit AccountSession(HKEY account) {
        EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, account), ERROR_SUCCESS);
    }
    // A null key brings back the default mapping, not an override that was in force before.
    ~AccountSession() { RegOverridePredefKey(HKEY_CURRENT_USER, nullptr); }
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;
};

// A pupil activates the workstation with the folder redirected; a teacher,
// whose folder was never redirected, later gives up a logon on the same
// machine (one cle.txt for both). The teacher keeps the own folder; the
// pupil still gets the saved one back.
TEST_F(DocumentsFolderTest, TwoAccountsShareOneCleTxtAndOnlyTheRedirectedOneIsRestored) {
    const std::string pupilDocuments = kLocalDocuments;
    const std::string teacherDocuments = "C:\\users\\prof\\Mes documents";
    HKEY pupil = nullptr, teacher = nullptr;
    // Both keys are created before the first session, while HKEY_CURRENT_USER still means the
    // process's own account. Within a session they would end up below the key of the pupil or the
    // teacher.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brevalis test\\eleve", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &pupil, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brevalis test\\prof", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &teacher, nullptr),
              ERROR_SUCCESS);
    // Declared outside the session blocks, so the handles outlast the overrides that use them.
    const UniqueRegKey pupilKey(pupil), teacherKey(teacher);
    {
        AccountSession session(pupil);
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", pupilDocuments);
        WriteValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal", pupilDocuments);
        RedirectDocumentsFolder();
        EXPECT_EQ(ShellPersonal(), "P:\\");
    }
    {
        AccountSession session(teacher);
        WriteValue(HKEY_CURRENT_USER, kShellFolders, "Personal", teacherDocuments);
        WriteValue(HKEY_CURRENT_USER, kUserShellFolders, "Personal", "%USERPROFILE%\\Documents",
                   REG_EXPAND_SZ);
        // cle.txt holds the pupil's path at this point. Neither of the teacher's keys names P:\,
        // so that path must not be handed over.
        EXPECT_FALSE(RestoreDocumentsFolder());
        EXPECT_EQ(ShellPersonal(), teacherDocuments);
        EXPECT_EQ(UserShellPersonal(), "%USERPROFILE%\\Documents");
    }
    {
        AccountSession session(pupil);
        // Works only because cle.txt outlived the teacher's refused restore with its content
        // intact.
        EXPECT_TRUE(RestoreDocumentsFolder());
        EXPECT_EQ(ShellPersonal(), pupilDocuments);
        EXPECT_EQ(UserShellPersonal(), pupilDocuments);
    }
    // The process's own account was neither of the two.
    EXPECT_EQ(ShellPersonal(), kLocalDocuments);
    EXPECT_EQ(UserShellPersonal(), "%USERPROFILE%\\Documents");
}

// Builds the expected value from the running module. The quotes keep a path with blanks in one
// piece when it is read as a command line, and the returned length limits the string to the part
// of the buffer that was filled.
std::string QuotedModulePath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return "\"" + std::string(path, length) + "\"";
}

TEST(RunValue, RegisterWritesTheQuotedModulePath) {
    RegisterRunValue();
    const testsupport::RegValue run = ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "BREVALIS");
    EXPECT_TRUE(run.exists);
    EXPECT_EQ(run.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(run.data, QuotedModulePath());
}

TEST(RunValue, RemoveDeletesTheValueAndMayRunTwice) {
    RegisterRunValue();
    // A neighbour in the same key shows that one value is deleted and not the whole key.
    WriteValue(HKEY_LOCAL_MACHINE, kRunKey, "Other", "other.exe");
    EXPECT_NO_THROW(RemoveRunValue());
    EXPECT_NO_THROW(RemoveRunValue());
    EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "BREVALIS").exists);
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "Other").exists);
}

TEST(RunValue, MissingRunKeyIsNoError) {
    // Takes the whole Run key away first.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRunKey);
    EXPECT_NO_THROW(RemoveRunValue());
    // Deleted again, so that registering starts without the key whatever the call above did, and
    // has to create it.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRunKey);
    RegisterRunValue();
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, "BREVALIS").data, QuotedModulePath());
}

} // namespace
