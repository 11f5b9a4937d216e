#include "SystemTestSupport.h"

#include <string>
#include <vector>

#include "ClientError.h"
#include "SettingsFile.h"

namespace {

using testsupport::TempFolder;
using testsupport::WriteBytes;

// Settings files are opened by bare name: run each test in its own folder.
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SetCurrentDirectoryA(folder_.path().c_str())); }
    TempFolder folder_;
};

TEST_F(SettingsFileTest, MissingFileIsNoErrorAndLeavesLinesAlone) {
    std::vector<std::string> lines = {"untouched"};
    EXPECT_FALSE(ReadSettingsFile("adresse_serveur.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"untouched"});
}

TEST_F(SettingsFileTest, FolderOfThatNameIsNoFile) {
    ASSERT_TRUE(CreateDirectoryA("disques.txt", nullptr));
    std::vector<std::string> lines;
    EXPECT_FALSE(ReadSettingsFile("disques.txt", lines));
}

TEST_F(SettingsFileTest, ReadsLinesFromTheCurrentFolder) {
    WriteBytes(folder_.path() + "disques.txt", " p: \r\nQ:\r\nignored");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadSettingsFile("disques.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{" p: ", "Q:", "ignored"}));
}

TEST_F(SettingsFileTest, FileLargerThanOneReadIsReadWhole) {
    const std::string server(10000, 's');
    WriteBytes(folder_.path() + "adresse_serveur.txt", server);
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadSettingsFile("adresse_serveur.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{server});
}

TEST_F(SettingsFileTest, EmptyFileHasNoLines) {
    WriteBytes(folder_.path() + "adresse_serveur.txt", "");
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

} // namespace
