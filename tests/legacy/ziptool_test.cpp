// ziptool run as a whole process on archives made in the test: what each
// command prints, its exit code, that testing leaves no temporary files and
// that extraction keeps every file inside the destination folder.
#include "LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

using namespace legacytest;

struct ToolRun {
    int ExitCode;
    std::string Output;
};

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs ziptool in folder with TMPDIR pointing at tmp; stdout and stderr together.
ToolRun RunZiptool(const std::string& arguments, const std::string& folder,
                   const std::string& tmp) {
    const std::string command = "cd " + Quoted(folder) + " && TMPDIR=" + Quoted(tmp) + " " +
                                Quoted(ZIPTOOL_PATH) + " " + arguments + " 2>&1";
    ToolRun run{-1, {}};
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

EntrySpec Stored(const std::string& name, const std::string& text) {
    EntrySpec entry;
    entry.Name = name;
    entry.Data = Bytes(text.begin(), text.end());
    entry.UncompressedSize = std::uint32_t(text.size());
    entry.Crc = Crc32Of(entry.Data);
    return entry;
}

// "hello" as 9-bit shrunk codes.
EntrySpec Shrunk(const std::string& name) {
    BitWriter bits;
    for (char c : std::string("hello"))
        bits.Put(std::uint8_t(c), 9);
    EntrySpec entry;
    entry.Name = name;
    entry.Method = 1;
    entry.Data = bits.Data();
    entry.UncompressedSize = 5;
    entry.Crc = Crc32Of(Bytes{'h', 'e', 'l', 'l', 'o'});
    return entry;
}

class Ziptool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(scratch_.Path() / "tmp");
        std::filesystem::create_directory(scratch_.Path() / "work");
    }
    std::string Archive(const std::vector<EntrySpec>& entries) {
        const std::string path = scratch_ / "test.zip";
        WriteFile(path, BuildArchive(entries));
        return path;
    }
    ToolRun Invoke(const std::string& arguments) {
        return RunZiptool(arguments, scratch_ / "work", scratch_ / "tmp");
    }
    // Runs one of the commands l, t, x on the archive; x extracts into "out".
    ToolRun InvokeOn(const std::string& command, const std::string& archive) {
        return Invoke(command + " " + Quoted(archive) + (command == "x" ? " out" : ""));
    }
    bool TemporaryFolderIsEmpty() const {
        return std::filesystem::is_empty(scratch_.Path() / "tmp");
    }

    ScratchFolder scratch_;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Ziptool, ListsEveryEntry) {
    const std::string archive =
        Archive({Stored("readme.txt", "read me"), Shrunk("docs/hello.txt"), Stored("docs/", "")});
    const ToolRun run = Invoke("l " + Quoted(archive));
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const std::string lines[] = {"Stored",
                                 "readme.txt",
                                 "Shrunk",
                                 "docs\\hello.txt",
                                 "3610a686" /* CRC-32 of "hello" */,
                                 "2004-06-15 12:30"};
    for (const std::string& line : lines)
        EXPECT_TRUE(Contains(run.Output, line)) << line << "\n" << run.Output;
}

TEST_F(Ziptool, TestsEveryEntryAndLeavesNothingBehind) {
    const std::string archive =
        Archive({Stored("a.txt", "alpha"), Shrunk("b.txt"), Stored("c/", "")});
    const ToolRun run = Invoke("t " + Quoted(archive));
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "OK      a.txt"));
    EXPECT_TRUE(Contains(run.Output, "OK      b.txt"));
    EXPECT_TRUE(Contains(run.Output, "All 3 entries are fine"));
    EXPECT_TRUE(TemporaryFolderIsEmpty());
}

TEST_F(Ziptool, TestNamesTheDamagedEntries) {
    EntrySpec damaged = Stored("bad.txt", "damaged");
    damaged.Crc ^= 1;
    EntrySpec unknown = Stored("odd.bin", "x");
    unknown.Method = 9;
    const std::string archive = Archive({Stored("good.txt", "fine"), damaged, unknown});
    const ToolRun run = Invoke("t " + Quoted(archive));
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "OK      good.txt"));
    EXPECT_TRUE(Contains(run.Output, "FAILED  bad.txt: the CRC-32 does not match")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "FAILED  odd.bin: the compression method is not supported"));
    EXPECT_TRUE(Contains(run.Output, "2 of 3 entries failed"));
    EXPECT_TRUE(TemporaryFolderIsEmpty());
}

TEST_F(Ziptool, ExtractsIntoTheFolderAndNowhereElse) {
    const std::string archive =
        Archive({Stored("top.txt", "top"), Shrunk("sub/deeper/hello.txt"), Stored("empty/", ""),
                 Stored("../escape.txt", "no"), Stored("/absolute.txt", "no"),
                 Stored("sub/../../up.txt", "no")});
    const ToolRun run = Invoke("x " + Quoted(archive) + " out");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    EXPECT_EQ(ReadFile(out / "top.txt"), (Bytes{'t', 'o', 'p'}));
    EXPECT_EQ(ReadFile(out / "sub" / "deeper" / "hello.txt"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(std::filesystem::is_directory(out / "empty"));
    EXPECT_TRUE(Contains(run.Output, "extracted  top.txt"));
    EXPECT_TRUE(Contains(run.Output, "folder     empty\\"));
    EXPECT_TRUE(Contains(run.Output, "SKIPPED    ..\\escape.txt: the name would leave"));
    EXPECT_TRUE(Contains(run.Output, "3 of 6 entries failed"));
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "up.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists("/absolute.txt"));
}

TEST_F(Ziptool, ExtractsIntoTheCurrentFolderByDefault) {
    const std::string archive = Archive({Stored("here.txt", "here"), Shrunk("d/h.txt")});
    const ToolRun run = Invoke("x " + Quoted(archive));
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(ReadFile(scratch_.Path() / "work" / "here.txt"), (Bytes{'h', 'e', 'r', 'e'}));
    EXPECT_EQ(ReadFile(scratch_.Path() / "work" / "d" / "h.txt").size(), 5u);
}

TEST_F(Ziptool, RelativeArchivePathReachesEveryEntry) {
    // The driver changes the current folder while it makes the folders of
    // an entry; the archive is still found for the entries after it.
    std::vector<EntrySpec> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back(Stored("d" + std::to_string(i % 4) + "/e" + std::to_string(i) + ".txt",
                                 "entry " + std::to_string(i)));
    entries.push_back(Shrunk("deep/er/hello.txt"));
    const std::filesystem::path folder = scratch_.Path() / "work" / "some" / "dir";
    std::filesystem::create_directories(folder);
    WriteFile(folder / "a.zip", BuildArchive(entries));

    const ToolRun tested = Invoke("t some/dir/a.zip");
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
    EXPECT_TRUE(Contains(tested.Output, "All 41 entries are fine")) << tested.Output;

    const ToolRun extracted = Invoke("x some/dir/a.zip out");
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
    EXPECT_TRUE(Contains(extracted.Output, "All 41 entries are fine")) << extracted.Output;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    EXPECT_EQ(ReadFile(out / "d3" / "e39.txt"), (Bytes{'e', 'n', 't', 'r', 'y', ' ', '3', '9'}));
    EXPECT_EQ(ReadFile(out / "deep" / "er" / "hello.txt"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(Ziptool, DamagedDirectorySaysHowFarItCame) {
    Bytes tooFew = BuildArchive({Stored("a.txt", "alpha"), Stored("b.txt", "beta")});
    const std::size_t end = tooFew.size() - 22;
    tooFew[end + 8] = tooFew[end + 10] = 3;
    Bytes firstBroken = BuildArchive({Stored("a.txt", "alpha")});
    firstBroken[firstBroken.size() - 22 - 46 - 5 + 2] = 9;
    WriteFile(scratch_ / "few.zip", tooFew);
    WriteFile(scratch_ / "broken.zip", firstBroken);
    struct Case {
        std::string Arguments;
        const char* Says;
        const char* Also;
    };
    const Case cases[] = {
        {"l " + Quoted(scratch_ / "few.zip"), "directory damaged after 2 entries", "b.txt"},
        {"t " + Quoted(scratch_ / "few.zip"), "directory damaged after 2 entries", "OK      b.txt"},
        {"x " + Quoted(scratch_ / "few.zip") + " out", "directory damaged after 2 entries",
         "extracted  b.txt"},
        {"l " + Quoted(scratch_ / "broken.zip"), "directory damaged after 0 entries", ""},
        {"t " + Quoted(scratch_ / "broken.zip"), "directory damaged after 0 entries", ""},
        {"x " + Quoted(scratch_ / "broken.zip") + " out2", "directory damaged after 0 entries", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const ToolRun run = Invoke(c.Arguments);
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.Says)) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.Also)) << run.Output;
        EXPECT_FALSE(Contains(run.Output, "are fine")) << run.Output;
    }
    EXPECT_TRUE(TemporaryFolderIsEmpty());
}

TEST_F(Ziptool, ArchiveBehindAStub) {
    // A self-extractor made by joining a stub and an archive.
    Bytes joined(5000, 's');
    joined[0] = 'M';
    joined[1] = 'Z';
    const Bytes archive = BuildArchive({Stored("one.txt", "one"), Shrunk("sub/hello.txt")});
    joined.insert(joined.end(), archive.begin(), archive.end());
    WriteFile(scratch_ / "sfx.exe", joined);

    const ToolRun listed = Invoke("l " + Quoted(scratch_ / "sfx.exe"));
    EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
    EXPECT_TRUE(Contains(listed.Output, "5000 bytes before the archive")) << listed.Output;
    EXPECT_TRUE(Contains(listed.Output, "sub\\hello.txt")) << listed.Output;

    const ToolRun tested = Invoke("t " + Quoted(scratch_ / "sfx.exe"));
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
    EXPECT_TRUE(Contains(tested.Output, "All 2 entries are fine")) << tested.Output;

    const ToolRun extracted = Invoke("x " + Quoted(scratch_ / "sfx.exe") + " out");
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
    EXPECT_EQ(ReadFile(scratch_.Path() / "work" / "out" / "sub" / "hello.txt"),
              (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(Ziptool, AnArchiveStoredInADamagedOneIsNeitherListedNorExtracted) {
    const Bytes inner = BuildArchive({Stored("in1.txt", "inner one"), Stored("in2.txt", "two")});
    EntrySpec innerEntry = Stored("inner.zip", "");
    innerEntry.Data = inner;
    innerEntry.UncompressedSize = std::uint32_t(inner.size());
    innerEntry.Crc = Crc32Of(inner);
    const Bytes outer = BuildArchive({Stored("a.txt", "outer a"), innerEntry});
    const auto innerAt = std::search(outer.begin(), outer.end(), inner.begin(), inner.end());
    ASSERT_NE(innerAt, outer.end());
    Bytes signatureChanged = outer;
    signatureChanged[outer.size() - 22 + 3] = 7;
    WriteFile(scratch_ / "signature.zip", signatureChanged);
    WriteFile(scratch_ / "cut.zip", Bytes(outer.begin(), innerAt + std::ptrdiff_t(inner.size())));
    for (const char* name : {"signature.zip", "cut.zip"}) {
        for (const std::string command : {"l", "t", "x"}) {
            SCOPED_TRACE(command + " " + name);
            const ToolRun run = InvokeOn(command, scratch_ / name);
            EXPECT_EQ(run.ExitCode, 1) << run.Output;
            EXPECT_TRUE(Contains(run.Output, "directory damaged after 0 entries")) << run.Output;
            EXPECT_FALSE(Contains(run.Output, "in1.txt")) << run.Output;
            EXPECT_FALSE(Contains(run.Output, "are fine")) << run.Output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "out" / "in1.txt"));
    EXPECT_TRUE(TemporaryFolderIsEmpty());
}

TEST_F(Ziptool, TheThreeCommandsTakeTheSameFilesForArchives) {
    // What the installer's archive test refuses, every command refuses; an
    // extraction that could extract nothing never says all is fine.
    const Bytes archive = BuildArchive({Stored("a.txt", "alpha")});
    std::filesystem::create_directory(scratch_.Path() / "nodots");
    WriteFile(scratch_ / "nodots/archive", archive);
    const std::string longName =
        std::string(260 - scratch_.Path().string().size() - 5, 'n') + ".zip";
    WriteFile(scratch_ / longName, archive);
    WriteFile(scratch_ / "plain.txt", Bytes(100, 'z'));
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {scratch_ / "nodots/archive", "(the path holds no '.')"},
        {scratch_ / longName, "(the path is longer than 259 characters)"},
        {scratch_ / "plain.txt", "(no ZIP signature, or no central directory)"},
    };
    ASSERT_EQ(std::string(scratch_ / longName).size(), 260u);
    ASSERT_EQ(std::string(scratch_ / "nodots/archive").find('.'), std::string::npos)
        << "the scratch folder's path must hold no '.'";
    for (const Case& c : cases) {
        for (const std::string command : {"l", "t", "x"}) {
            SCOPED_TRACE(command + " " + c.path);
            const ToolRun run = InvokeOn(command, c.path);
            EXPECT_EQ(run.ExitCode, 1) << run.Output;
            EXPECT_TRUE(Contains(run.Output, std::string("not a readable ZIP archive ") + c.why))
                << run.Output;
            EXPECT_FALSE(Contains(run.Output, "are fine")) << run.Output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "out" / "a.txt"));
}

TEST_F(Ziptool, SignedDirectoriesAndEmptyArchivesBehindAStubAreSound) {
    Bytes signedArchive = BuildArchive({Stored("a.txt", "alpha"), Stored("b.txt", "beta")});
    const std::size_t end = signedArchive.size() - 22;
    const Bytes signature = {'P', 'K', 5, 5, 3, 0, 's', 'i', 'g'};
    signedArchive.insert(signedArchive.begin() + std::ptrdiff_t(end), signature.begin(),
                         signature.end());
    signedArchive[signedArchive.size() - 22 + 12] += std::uint8_t(signature.size());
    WriteFile(scratch_ / "signed.zip", signedArchive);
    Bytes emptySfx(800, 's');
    emptySfx[0] = 'M';
    emptySfx[1] = 'Z';
    const Bytes empty = BuildArchive({});
    emptySfx.insert(emptySfx.end(), empty.begin(), empty.end());
    WriteFile(scratch_ / "empty.exe", emptySfx);
    struct Case {
        std::string archive;
        const char* fine;
    };
    const Case cases[] = {
        {scratch_ / "signed.zip", "All 2 entries are fine"},
        {scratch_ / "empty.exe", "All 0 entries are fine"},
    };
    for (const Case& c : cases) {
        for (const std::string command : {"l", "t", "x"}) {
            SCOPED_TRACE(command + " " + c.archive);
            const ToolRun run = InvokeOn(command, c.archive);
            EXPECT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_FALSE(Contains(run.Output, "damaged")) << run.Output;
            EXPECT_EQ(Contains(run.Output, c.fine), command != "l") << run.Output;
        }
    }
    EXPECT_EQ(ReadFile(scratch_.Path() / "work" / "out" / "b.txt"), (Bytes{'b', 'e', 't', 'a'}));
}

TEST_F(Ziptool, DeviceNamesAreSkipped) {
    const std::string archive =
        Archive({Stored("ok.txt", "ok"), Stored("con.txt", "no"), Stored("a.txt:ads", "no")});
    const ToolRun run = Invoke("x " + Quoted(archive) + " out");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "SKIPPED    con.txt: the name is a device")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "SKIPPED    a.txt:ads: the name is a device")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "2 of 3 entries failed")) << run.Output;
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "out" / "con.txt"));
}

TEST_F(Ziptool, RefusesWhatIsNotAnArchiveAndAWrongCommandLine) {
    WriteFile(scratch_ / "plain.txt", Bytes(100, 'z'));
    struct Case {
        std::string Arguments;
        int ExitCode;
        const char* Says;
    };
    const Case cases[] = {
        {"t " + Quoted(scratch_ / "plain.txt"), 1, "not a readable ZIP archive"},
        {"l " + Quoted(scratch_ / "missing.zip"), 1, "not a readable ZIP archive"},
        {"", 2, "usage"},
        {"q x.zip", 2, "usage"},
        {"t a.zip b.zip", 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const ToolRun run = Invoke(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.Says)) << run.Output;
    }
}

} // namespace
