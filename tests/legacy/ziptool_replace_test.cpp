// "ziptool x" over files that are already there: an entry that fails (its
// data damaged, or a wrong password that its encryption header lets
// through) leaves the existing file as it was, byte for byte, and nothing
// beside it; a good entry replaces the file; a file that a killed run left
// at a temporary name stops nothing. ziptool runs as a whole process,
// natively and under Wine.
#include "TempFolder.h"
#include "TemporaryNames.h"
#include "ToolRun.h"
#include "ZipCryptoWriter.h"
#include "ZipWriter.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

using namespace toolrun;
using namespace ziptest;

namespace {

namespace fs = std::filesystem;

// Runs ziptool with the arguments in folder; its output and exit code.
ToolRun RunZiptool(const std::string& arguments, const fs::path& folder) {
#ifdef _WIN32
    return RunBuiltProgram(ZIPTOOL_PATH, fs::u8path(arguments).wstring(), folder);
#else
    return RunCommand("cd '" + folder.string() + "' && '" + ZIPTOOL_PATH + "' " + arguments +
                      " 2>&1");
#endif
}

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

TEST_F(ZiptoolOverExistingFiles, WhatStandsAtATemporaryNameNeitherStopsNorJoinsTheExtraction) {
    // A run killed while it wrote a.txt left a part of it under a temporary
    // name, here the one that was once fixed for a.txt; ziptool draws a
    // fresh name for every file, so the leftover neither fails the entry nor
    // is written or removed: it is no file of this run.
    const fs::path leftover = temp_ / "out" / FormerTemporaryName("a.txt");
    WriteFileBytes(leftover, ToBytes("the good co"));
    ASSERT_EQ(NamesIn(temp_ / "out").size(), 3u);

    const ToolRun run = Extract("good.zip");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(ReadFileBytes(temp_ / "out" / "a.txt"), ToBytes(GoodText));
    EXPECT_EQ(ReadFileBytes(temp_ / "out" / "b.txt"), ToBytes("b"));
    EXPECT_EQ(ReadFileBytes(leftover), ToBytes("the good co"));
    EXPECT_EQ(NamesIn(temp_ / "out"),
              (std::set<std::string>{"a.txt", "b.txt", leftover.filename().string()}));
}

} // namespace
