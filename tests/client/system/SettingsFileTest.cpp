/*
 * Checks how settings files are found, read and split into lines. ReadSettingsFile takes a bare
 * name from the current folder, while ReadClientFile looks in WorkDir and then beside the running
 * program. Both return false for a missing file and leave the caller's lines alone; both throw
 * ClientError for a file that exists but cannot be opened. The fixture makes one temporary folder
 * serve as current folder and WorkDir, and a helper class places files beside the program.
 */
#include "SystemTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "ClientError.h"
#include "ClientState.h"
#include "SettingsFile.h"

namespace {

using testsupport::TempFolder;
using testsupport::WriteBytes;

// Settings files are opened by bare name: run each test in its own folder,
// which is also WorkDir.
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedWorkDir_ = WorkDir;
        WorkDir = folder_.path();
        // Sets the current folder of the whole process. If that fails, the assertion keeps the
        // test body from running against some other folder.
        ASSERT_TRUE(SetCurrentDirectoryA(folder_.path().c_str()));
    }
    void TearDown() override { WorkDir = savedWorkDir_; }
    TempFolder folder_;

  private:
    std::string savedWorkDir_;
};

// A file beside the test program, removed again at the end. Its name is
// the test's own, so that tests running side by side never meet.
class FileBesideProgram {
  public:
    FileBesideProgram(const std::string& name, const std::string& bytes)
        : name_(name), path_(ExecutableFolder() + name) {
        WriteBytes(path_, bytes);
    }
    ~FileBesideProgram() { DeleteFileA(path_.c_str()); }
    // A copy would delete the same file in its own destructor, so copying is ruled out.
    FileBesideProgram(const FileBesideProgram&) = delete;
    FileBesideProgram& operator=(const FileBesideProgram&) = delete;
    const char* name() const { return name_.c_str(); }

  private:
    std::string name_;
    std::string path_;
};

// Has to be called while a test is running, since current_test_info() is null otherwise.
std::string OwnFileName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("brevalis-") + info->name() + ".txt";
}

TEST_F(SettingsFileTest, MissingFileIsNoErrorAndLeavesLinesAlone) {
    // The entry serves as a marker: a missing file must not even clear the vector.
    std::vector<std::string> lines = {"untouched"};
    EXPECT_FALSE(ReadSettingsFile("adresse_serveur.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"untouched"});
}

TEST_F(SettingsFileTest, FolderOfThatNameIsNoFile) {
    ASSERT_TRUE(CreateDirectoryA("disques.txt", nullptr));
    std::vector<std::string> lines;
    // A folder counts as a missing file and gives false, not an error.
    EXPECT_FALSE(ReadSettingsFile("disques.txt", lines));
}

TEST_F(SettingsFileTest, ReadsLinesFromTheCurrentFolder) {
    WriteBytes(folder_.path() + "disques.txt", " p: \r\nQ:\r\nignored");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadSettingsFile("disques.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{" p: ", "Q:", "ignored"}));
}

TEST_F(SettingsFileTest, FileLargerThanOneReadIsReadWhole) {
    // 10000 bytes without a line end have to come back as one line, so data from several reads
    // must be joined before it is split.
    const std::string server(10000, 's');
    WriteBytes(folder_.path() + "adresse_serveur.txt", server);
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadSettingsFile("adresse_serveur.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{server});
}

TEST_F(SettingsFileTest, EmptyFileHasNoLines) {
    WriteBytes(folder_.path() + "adresse_serveur.txt", "");
    // Unlike a missing file, an empty one gives true and replaces the old entry with no lines at
    // all.
    std::vector<std::string> lines = {"old"};
    ASSERT_TRUE(ReadSettingsFile("adresse_serveur.txt", lines));
    EXPECT_TRUE(lines.empty());
}

TEST_F(SettingsFileTest, FileThatCannotBeOpenedThrows) {
    const std::string fileName = folder_.path() + "adresse_serveur.txt";
    WriteBytes(fileName, "srv\r\n");
    // Held open by another party that shares nothing.
    HANDLE held = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> lines;
    // Caught by hand instead of with EXPECT_THROW, because the message is examined too: it has to
    // name the file.
    try {
        ReadSettingsFile("adresse_serveur.txt", lines);
        ADD_FAILURE() << "no error raised";
    } catch (const ClientError& error) {
        EXPECT_NE(std::string(error.what()).find("adresse_serveur.txt"), std::string::npos)
            << error.what();
    }
    CloseHandle(held);
    EXPECT_TRUE(lines.empty());
}

TEST_F(SettingsFileTest, ExecutableFolderIsTheModulesFolder) {
    char module[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string path(module, length);
    EXPECT_EQ(RunningExecutablePath(), path);
    EXPECT_EQ(ExecutableFolder(), path.substr(0, path.rfind('\\') + 1));
}

TEST_F(SettingsFileTest, ClientFileIsTakenFromWorkDirFirstThenBesideTheProgram) {
    struct Case {
        const char* name;
        const char* inWorkDir; // null: no file there
        const char* besideProgram;
        bool found;
        std::vector<std::string> lines;
    };
    // Null and "" differ: null creates no file, while "" creates an empty one. An empty file in
    // WorkDir still counts as found, so the result is true with no lines and the copy beside the
    // program is not used.
    const Case cases[] = {
        {"only in WorkDir", "work\r\n", nullptr, true, {"work"}},
        {"only beside the program", nullptr, "beside\r\n", true, {"beside"}},
        {"in both: WorkDir wins", "work\r\n", "beside\r\n", true, {"work"}},
        {"empty in WorkDir still wins", "", "beside\r\n", true, {}},
        {"in neither", nullptr, nullptr, false, {"untouched"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = OwnFileName();
        // The folder is the same for all rows, so the previous row's file has to go before the
        // next one is set up.
        DeleteFileA((folder_.path() + name).c_str());
        if (c.inWorkDir) WriteBytes(folder_.path() + name, c.inWorkDir);
        // Destroyed at the end of each round, which removes the file beside the program before the
        // next row.
        std::unique_ptr<FileBesideProgram> beside;
        if (c.besideProgram) beside = std::make_unique<FileBesideProgram>(name, c.besideProgram);
        std::vector<std::string> lines = {"untouched"};
        EXPECT_EQ(ReadClientFile(name.c_str(), lines), c.found);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(SettingsFileTest, ClientFileInWorkDirThatCannotBeReadIsNotReplaced) {
    const std::string name = OwnFileName();
    // This copy could be read without trouble. Falling back to it would hide the fact that the
    // file in WorkDir is locked, so an error is required instead.
    FileBesideProgram beside(name, "beside\r\n");
    const std::string inWorkDir = folder_.path() + name;
    WriteBytes(inWorkDir, "work\r\n");
    HANDLE held = CreateFileA(inWorkDir.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> lines;
    EXPECT_THROW(ReadClientFile(name.c_str(), lines), ClientError);
    CloseHandle(held);
    EXPECT_TRUE(lines.empty());
}

} // namespace
