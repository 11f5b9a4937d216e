// "ziptool x" over files that are already there: an entry that fails (its
// data damaged, or a wrong password that its encryption header lets
// through) leaves the existing file as it was, byte for byte, and nothing
// beside it; a good entry replaces the file; the temporary file a killed run
// left is gone after the next extraction of that entry. ziptool runs as a
// whole process, natively and under Wine.
#include "TempFolder.h"
#include "ZipCryptoWriter.h"
#include "ZipWriter.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

using namespace ziptest;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    long ExitCode = -1;
    std::string Output;
};

#ifdef _WIN32
// Runs ziptool.exe with the arguments in folder; its output and exit code.
ToolRun RunZiptool(const std::string& arguments, const fs::path& folder) {
    ToolRun run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // The build's path is a Unix one: Wine's drive Z: is the Unix root.
    std::string tool = ZIPTOOL_PATH;
    std::replace(tool.begin(), tool.end(), '/', '\\');
    if (!tool.empty() && tool[0] == '\\') tool = "Z:" + tool;
    std::string command = "\"" + tool + "\" " + arguments;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       folder.string().c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.Output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.ExitCode = static_cast<long>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}
#else
ToolRun RunZiptool(const std::string& arguments, const fs::path& folder) {
    const std::string command =
        "cd '" + folder.string() + "' && '" + ZIPTOOL_PATH + "' " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.Output.append(buffer, got);
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
#endif

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

const char Password[] = "mot de passe";
const char GoodText[] = "the good copy of a.txt, which must survive";

class ZiptoolOverExistingFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ZipWriter good;
        good.Add("a.txt", GoodText);
        good.Add("b.txt", "b");
        Write("good.zip", good.Build());
        const ToolRun run = Extract("good.zip");
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        ASSERT_EQ(ReadFileBytes(temp_ / "out" / "a.txt"), ToBytes(GoodText));
    }
    void Write(const std::string& name, const Bytes& bytes) { WriteFileBytes(temp_ / name, bytes); }
    ToolRun Extract(const std::string& archive, const std::string& options = std::string()) {
        return RunZiptool(options + "x " + archive + " out", temp_.Root());
    }
    // The good copies are there and nothing else is.
    void ExpectGoodCopiesAlone() {
        EXPECT_EQ(ReadFileBytes(temp_ / "out" / "a.txt"), ToBytes(GoodText));
        EXPECT_EQ(ReadFileBytes(temp_ / "out" / "b.txt"), ToBytes("b"));
        EXPECT_EQ(NamesIn(temp_ / "out"), (std::set<std::string>{"a.txt", "b.txt"}));
    }

    TempFolder temp_;
};

TEST_F(ZiptoolOverExistingFiles, AFailedEntryLeavesTheExistingFileAndNothingBeside) {
    // One byte of the stored data flipped; the CRC-32 is the good data's.
    ZipWriter damaged;
    ZipEntry& flipped = damaged.Add("a.txt", "a new a.txt whose data are damaged");
    flipped.Crc = Crc32(flipped.Data);
    flipped.Data[5] ^= 0x20;
    Write("damaged.zip", damaged.Build());

    // Encrypted with Password, extracted with a wrong one that its header
    // lets through.
    ZipWriter secret;
    ZipEntry& encrypted = secret.Add("a.txt", "a new a.txt, encrypted");
    EncryptEntry(encrypted, Password);
    const std::string wrong = WrongPasswordPassingTheCheck(encrypted);
    ASSERT_FALSE(wrong.empty());
    Write("secret.zip", secret.Build());

    struct Case {
        const char* what;
        std::string options;
        std::string archive;
        const char* says;
    } cases[] = {
        {"one byte of the data flipped", "", "damaged.zip", "FAILED     a.txt: "},
        {"a wrong password that passes the check byte", "-p " + wrong + " ", "secret.zip",
         "FAILED     a.txt: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = Extract(c.archive, c.options);
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.says)) << run.Output;
        ExpectGoodCopiesAlone();
    }
}

TEST_F(ZiptoolOverExistingFiles, AGoodEntryReplacesTheFile) {
    ZipWriter secret;
    EncryptEntry(secret.Add("a.txt", "the new a.txt"), Password);
    Write("secret.zip", secret.Build());
    const ToolRun run = Extract("secret.zip", std::string("-p \"") + Password + "\" ");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(ReadFileBytes(temp_ / "out" / "a.txt"), ToBytes("the new a.txt"));
    EXPECT_EQ(NamesIn(temp_ / "out"), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ZiptoolOverExistingFiles, TheNextExtractionRemovesWhatAKilledRunLeft) {
    // A run killed while it wrote a.txt leaves a part of it under its
    // temporary name.
    char temporary[MaxPathBytes + 1] = {};
    ASSERT_TRUE(
        TemporaryPathFor(TempFolder::ToLibraryPath(temp_ / "out" / "a.txt").c_str(), temporary));
    const std::string temporaryPath = temporary;
    const fs::path leftover = temp_ / "out" / temporaryPath.substr(temporaryPath.rfind('\\') + 1);
    WriteFileBytes(leftover, ToBytes("the good co"));
    ASSERT_EQ(NamesIn(temp_ / "out").size(), 3u);

    const ToolRun run = Extract("good.zip");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    ExpectGoodCopiesAlone();
}

} // namespace
