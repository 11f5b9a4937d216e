// ziptool run as a whole process on archives made in the test: what each
// command prints, its exit code, that testing leaves no temporary files and
// that extraction keeps every file inside the destination folder.
#include "LegacyTestSupport.h"
#include "ZipCryptoWriter.h"
#include "ToolRun.h"
#include "UtcSeconds.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace legacytest;
using namespace toolrun;

// Puts the text in single quotes, so that the shell leaves spaces, wildcards and backslashes in it
// alone. The text itself must hold no single quote, as that would end the quoting early; the paths
// passed here hold none.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs ziptool in folder with TMPDIR pointing at tmp; stdout and stderr together.
ToolRun RunZiptool(const std::string& arguments, const std::string& folder,
                   const std::string& tmp) {
    // The cd comes first, so that relative paths such as "out" count from folder, and && keeps
    // ziptool from running elsewhere if the cd fails. The arguments go in unquoted on purpose:
    // they hold several words and sometimes a redirection such as </dev/null. Callers therefore
    // quote each path themselves.
    return RunCommand("cd " + Quoted(folder) + " && TMPDIR=" + Quoted(tmp) + " " +
                      Quoted(ZIPTOOL_PATH) + " " + arguments + " 2>&1");
}

// Builds a consistent entry: size and CRC-32 both follow from the text, and the method stays at
// the default of EntrySpec. Tests that want a damaged entry take one of these and change a single
// field, so that only one check can refuse it. A name ending in '/' with an empty text serves as a
// folder.
EntrySpec Stored(const std::string& name, const std::string& text) {
    EntrySpec entry;
    entry.Name = name;
    entry.Data = Bytes(text.begin(), text.end());
    entry.UncompressedSize = std::uint32_t(text.size());
    // The CRC-32 is taken from Data, so Data has to be filled first.
    entry.Crc = Crc32Of(entry.Data);
    return entry;
}

// "hello" as 9-bit shrunk codes.
EntrySpec Shrunk(const std::string& name) {
    // A shrunk stream begins with codes of 9 bits, and a code below 256 stands for the byte of
    // that value. The five letters thus make 45 bits, with no code that refers back to an earlier
    // string.
    BitWriter bits;
    for (char c : std::string("hello"))
        bits.Put(std::uint8_t(c), 9);
    EntrySpec entry;
    entry.Name = name;
    // Method 1 is Shrink in the ZIP format; the list shows it as "Shrunk".
    entry.Method = 1;
    entry.Data = bits.Data();
    // Size and CRC-32 describe the five bytes that come out, not the packed codes, because a
    // reader checks them after decoding.
    entry.UncompressedSize = 5;
    entry.Crc = Crc32Of(Bytes{'h', 'e', 'l', 'l', 'o'});
    return entry;
}

// Gives each test a scratch folder with two subfolders: "work", the current folder of every run
// made through Invoke, and "tmp", its TMPDIR. Archives are written beside the two, not into them,
// so a test can demand that "work" or "tmp" is empty after a run. GoogleTest makes a new fixture
// object for each test, so no files pass from one test to the next.
class Ziptool : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both folders must exist before the first run: the shell changes into "work", and
        // is_empty in TemporaryFolderIsEmpty throws on a folder that is missing.
        std::filesystem::create_directory(scratch_.Path() / "tmp");
        std::filesystem::create_directory(scratch_.Path() / "work");
    }
    // Writes to the same test.zip each time, so a second call in one test replaces the first
    // archive. Tests that need several archives at once write them under names of their own.
    std::string Archive(const std::vector<EntrySpec>& entries) {
        const std::string path = scratch_ / "test.zip";
        WriteFile(path, BuildArchive(entries));
        return path;
    }
    // Since the current folder is "work", an argument "out" means work/out, and a name that climbs
    // out of it with ".." would land in "work" or beside it. The tests look for stray files in
    // those places.
    ToolRun Invoke(const std::string& arguments) {
        return RunZiptool(arguments, scratch_ / "work", scratch_ / "tmp");
    }
    // Runs one of the commands l, t, x on the archive; x extracts into "out".
    ToolRun InvokeOn(const std::string& command, const std::string& archive) {
        // Only x takes a destination; a second path after t is a wrong command line, as
        // RefusesWhatIsNotAnArchiveAndAWrongCommandLine holds.
        return Invoke(command + " " + Quoted(archive) + (command == "x" ? " out" : ""));
    }
    bool TemporaryFolderIsEmpty() const {
        return std::filesystem::is_empty(scratch_.Path() / "tmp");
    }

    ScratchFolder scratch_;
};

// Looks for the part anywhere in the text, so a match does not say on which line it stands. Where
// that matters, the part includes the verdict word with its padding or the newline at its end. An
// empty part is found in every text.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Looks for each column of the list on its own, without fixing the order or the spacing. The entry
// docs/hello.txt is expected as docs\hello.txt, as ziptool prints names with backslashes. No entry
// sets a time here, so the date expected is the one the archive builder gives by default.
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
    // The folder entry "c/" counts as an entry too, which is why the summary speaks of 3 and not
    // of 2.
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
    // Changes one bit of the recorded CRC-32 and leaves the data whole: the entry is read to its
    // end and fails only when the sums are compared.
    damaged.Crc ^= 1;
    EntrySpec unknown = Stored("odd.bin", "x");
    // Method 9 is Deflate64. The data is never decoded, so it need not be a valid stream; the
    // report must give the method by name and number.
    unknown.Method = 9;
    const std::string archive = Archive({Stored("good.txt", "fine"), damaged, unknown});
    const ToolRun run = Invoke("t " + Quoted(archive));
    // One bad entry is enough for exit code 1, but the run goes on to the entries after it: all
    // three get a verdict and the summary counts two failures.
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "OK      good.txt"));
    EXPECT_TRUE(Contains(run.Output, "FAILED  bad.txt: the CRC-32 does not match")) << run.Output;
    EXPECT_TRUE(
        Contains(run.Output, "FAILED  odd.bin: compression method Deflate64 (9): not supported"));
    EXPECT_TRUE(Contains(run.Output, "2 of 3 entries failed"));
    EXPECT_TRUE(TemporaryFolderIsEmpty());
}

// Each line of t or x as the verdict on one entry, in words common to both:
// "ok NAME", "failed NAME: why", "skipped NAME: why"; other lines dropped.
std::vector<std::string> Verdicts(const std::string& output) {
    // The first form that fits a line decides. The words of t are padded to 8 characters and those
    // of x to 11, so "FAILED     bad.txt" from x already fits the form "FAILED  " of t. The three
    // spaces left before the name are removed below, and both commands give "failed bad.txt".
    const std::pair<std::string, std::string> forms[] = {
        {"OK      ", "ok "},          {"FAILED  ", "failed "},     {"SKIPPED ", "skipped "},
        {"extracted  ", "ok "},       {"folder     ", "ok "},      {"FAILED     ", "failed "},
        {"SKIPPED    ", "skipped "},
    };
    std::vector<std::string> verdicts;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // A last line without a newline runs to the end of the output; start then becomes size + 1
        // and ends the loop.
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // x pads its words with more spaces than t: they go with the rest.
        for (const auto& form : forms) {
            // A line shorter than the form compares as different and raises no exception, so short
            // and empty lines simply fit no form.
            if (line.compare(0, form.first.size(), form.first) != 0) continue;
            std::string rest = line.substr(form.first.size());
            rest.erase(0, rest.find_first_not_of(' '));
            // x marks a folder by the first word of its line, so a note behind the name would make
            // the two verdicts differ. Everything from the note on is cut off.
            const std::size_t note = rest.find(" (folder)");
            if (note != std::string::npos) rest.erase(note);
            verdicts.push_back(form.second + rest);
            // One line gives at most one verdict; without the break, a line that fits two forms
            // would be counted twice.
            break;
        }
    }
    // Sorting leaves the order of the lines out of the comparison, while a verdict that occurs
    // twice still has to occur twice on the other side.
    std::sort(verdicts.begin(), verdicts.end());
    return verdicts;
}

// t goes through the checks of x and the same decoding, into nothing: it
// calls an entry fine, damaged or skipped exactly where x does, and makes
// no file, neither in the current folder nor in the temporary one.
TEST_F(Ziptool, TestReportsWhatExtractReportsAndWritesNothing) {
    EntrySpec damaged = Stored("bad.txt", "damaged");
    damaged.Crc ^= 1;
    EntrySpec unknown = Stored("odd.bin", "x");
    unknown.Method = 9;
    EntrySpec longer = Stored("longer.txt", "more than declared");
    // The data has 18 bytes and the entry declares 4. The CRC-32 still belongs to all 18, so the
    // entry can be refused for its length alone.
    longer.UncompressedSize = 4;
    EntrySpec locked = Stored("locked.txt", "twelve bytes and more");
    // Flag bit 0 marks the entry as encrypted although its data is plain. The text has 21 bytes,
    // more than the 12 of a ZipCrypto header, so the entry is not too short to be an encrypted
    // one. Without a password the run never gets as far as decoding it.
    locked.Flags = 1;
    const std::string archive =
        Archive({Stored("good.txt", "fine"), Shrunk("dir/hello.txt"), Stored("dir/", ""), damaged,
                 unknown, longer, locked, Stored("con.txt", "device"),
                 Stored("../up.txt", "outside"), Stored("lpt1", "printer")});
    // No terminal: the encrypted entry gets no password.
    const ToolRun tested = Invoke("t " + Quoted(archive) + " </dev/null");
    EXPECT_EQ(tested.ExitCode, 1) << tested.Output;
    // This has to be checked before x runs, because x makes its "out" folder inside "work".
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path() / "work"));
    EXPECT_TRUE(TemporaryFolderIsEmpty());
    EXPECT_TRUE(Contains(tested.Output, "OK      dir\\hello.txt")) << tested.Output;
    // Three of the ten are fine: good.txt, dir/hello.txt and the folder dir/. The other seven are
    // the wrong CRC-32, the unknown method, the wrong length, the encrypted entry, the two device
    // names and the name that climbs out. A skipped entry counts as failed.
    EXPECT_TRUE(Contains(tested.Output, "7 of 10 entries failed")) << tested.Output;

    const ToolRun extracted = Invoke("x " + Quoted(archive) + " out </dev/null");
    EXPECT_EQ(extracted.ExitCode, 1) << extracted.Output;
    EXPECT_TRUE(Contains(extracted.Output, "7 of 10 entries failed")) << extracted.Output;
    const std::vector<std::string> verdicts = Verdicts(tested.Output);
    // Verdicts drops lines it does not know. Without this count, two lists that are short in the
    // same way would compare as equal and prove nothing.
    EXPECT_EQ(verdicts.size(), 10u) << tested.Output;
    EXPECT_EQ(verdicts, Verdicts(extracted.Output)) << tested.Output << extracted.Output;
}

// Mixes three good entries with three whose names lead out of the destination: by a leading "..",
// by an absolute path, and by ".." behind a folder. The good ones must still be extracted, with
// the missing folders made on the way, while the run as a whole ends with exit code 1.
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
    // These are the places the names would reach if they were followed. From work/out,
    // "../escape.txt" leads to work/escape.txt, and "sub/../../up.txt" goes down one folder and up
    // two, to work/up.txt.
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "up.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "escape.txt"));
    // Looks at the root of the real file system, so the machine running the test must have no file
    // of that name there.
    EXPECT_FALSE(std::filesystem::exists("/absolute.txt"));
}

// A link to a folder that stands in the destination before the run, as
// someone else could have made it there: entries below it are skipped with
// their reason, as bsdtar does by default, and nothing lands where it
// points; a link at the name of a file written is replaced by the file.
TEST_F(Ziptool, NothingIsWrittenThroughALinkInTheDestination) {
    namespace fs = std::filesystem;
    const fs::path out = scratch_.Path() / "work" / "out";
    const fs::path elsewhere = scratch_.Path() / "elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    // The one byte in this file shows later whether something was written through the link to it;
    // the archive would put "top" there.
    WriteFile(elsewhere / "theirs.txt", Bytes{'t'});
    fs::create_directory_symlink(elsewhere, out / "sub");
    // This link points to a file, not to a folder. The two links are treated differently: a folder
    // link in the middle of a path stops the entry, a link in the place of the target file gives
    // way to it.
    fs::create_symlink(elsewhere / "theirs.txt", out / "top.txt");
    const std::string archive = Archive({Stored("sub/f.txt", "no"), Stored("top.txt", "top")});
    const ToolRun run = Invoke("x " + Quoted(archive) + " out");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "SKIPPED    sub\\f.txt: the path runs through a link to a "
                                     "folder"))
        << run.Output;
    EXPECT_TRUE(Contains(run.Output, "extracted  top.txt")) << run.Output;
    EXPECT_FALSE(fs::exists(elsewhere / "f.txt"));
    EXPECT_EQ(ReadFile(elsewhere / "theirs.txt"), Bytes{'t'});
    // Both halves are needed: top.txt must now be a plain file with the new text, and theirs.txt,
    // checked above, must keep its old byte. Writing through the link would also give the right
    // text here.
    EXPECT_FALSE(fs::is_symlink(out / "top.txt"));
    EXPECT_EQ(ReadFile(out / "top.txt"), (Bytes{'t', 'o', 'p'}));
}

// Without a destination the files go straight into "work", where the shell changed to before the
// run. The folder "d" is made there as well.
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
    // The 40 files are spread in turn over d0 to d3, so each entry lies in another folder than the
    // one before it. Entry 39, for instance, becomes d3/e39.txt, as 39 % 4 is 3. With
    // deep/er/hello.txt, which needs two new levels, there are 41 entries.
    for (int i = 0; i < 40; ++i)
        entries.push_back(Stored("d" + std::to_string(i % 4) + "/e" + std::to_string(i) + ".txt",
                                 "entry " + std::to_string(i)));
    entries.push_back(Shrunk("deep/er/hello.txt"));
    const std::filesystem::path folder = scratch_.Path() / "work" / "some" / "dir";
    std::filesystem::create_directories(folder);
    WriteFile(folder / "a.zip", BuildArchive(entries));

    // The path is relative to "work" and passes through two folders, so it would no longer lead to
    // the archive if it were opened again from another current folder.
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
    // The third record without its signature. (A count of more records
    // than the directory's size holds is refused before the first.)
    Bytes tooFew =
        BuildArchive({Stored("a.txt", "alpha"), Stored("b.txt", "beta"), Stored("c.txt", "gamma")});
    // Counts back from the end of the file: 22 bytes of end record, 46 of the fixed part of a
    // directory record and 5 of the name "c.txt" lead to the start of the third record. Two bytes
    // further, the 1 of its signature P K 1 2 becomes 9. This holds only while the record has no
    // extra field or comment and its name has five characters.
    tooFew[tooFew.size() - 22 - 46 - 5 + 2] = 9;
    Bytes firstBroken = BuildArchive({Stored("a.txt", "alpha")});
    // The same sum on an archive with one entry hits the first record, so the directory breaks off
    // before a single entry is read.
    firstBroken[firstBroken.size() - 22 - 46 - 5 + 2] = 9;
    WriteFile(scratch_ / "few.zip", tooFew);
    WriteFile(scratch_ / "broken.zip", firstBroken);
    struct Case {
        std::string Arguments;
        const char* Says;
        // Text that the output must hold besides the message: for the archive with two sound
        // records, the second entry, which shows that the entries before the damage are still
        // listed, tested or extracted.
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
        // The entries that were reached may all be good, but a summary saying so would hide the
        // ones that could not be read.
        EXPECT_FALSE(Contains(run.Output, "are fine")) << run.Output;
    }
    EXPECT_TRUE(TemporaryFolderIsEmpty());
}

// The offsets inside the archive count from its own first byte, so with a stub in front each of
// them is 5000 too small for the file. All three commands must find the shift and add it; the list
// also reports it as the number of bytes before the archive.
TEST_F(Ziptool, ArchiveBehindAStub) {
    // A self-extractor made by joining a stub and an archive.
    Bytes joined(5000, 's');
    // A DOS or Windows program begins with the letters MZ; the rest of the stub is only filler.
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
    // The inner archive is stored without compression, so its bytes stand unchanged in the outer
    // one, with headers, directory and end record of their own. A search backwards for an end
    // record can therefore come upon the inner one.
    innerEntry.Data = inner;
    // Size and CRC-32 have to be set again, as Stored worked them out for an empty text.
    innerEntry.UncompressedSize = std::uint32_t(inner.size());
    innerEntry.Crc = Crc32Of(inner);
    const Bytes outer = BuildArchive({Stored("a.txt", "outer a"), innerEntry});
    const auto innerAt = std::search(outer.begin(), outer.end(), inner.begin(), inner.end());
    // The position is used below to cut the file, so the test stops here if the inner archive was
    // not found as it is.
    ASSERT_NE(innerAt, outer.end());
    Bytes signatureChanged = outer;
    // The end record takes the last 22 bytes and its signature is P K 5 6. Changing the 6 to 7
    // leaves the inner archive's end record as the last intact one in the file.
    signatureChanged[outer.size() - 22 + 3] = 7;
    WriteFile(scratch_ / "signature.zip", signatureChanged);
    // Keeps everything up to the last byte of the inner archive. The outer directory and end
    // record are gone, and the file now ends exactly with the end record of the inner archive, as
    // a sound archive would.
    const Bytes cut(outer.begin(), innerAt + std::ptrdiff_t(inner.size()));
    WriteFile(scratch_ / "cut.zip", cut);
    // The same archive behind a self-extractor's stub, cut the same way: the
    // inner archive's offsets, shifted by the bytes in front of it, reach its
    // own headers, but those bytes end with the local header of the entry
    // that holds it.
    Bytes cutSelfExtractor(1024, 's');
    cutSelfExtractor[0] = 'M';
    cutSelfExtractor[1] = 'Z';
    cutSelfExtractor.insert(cutSelfExtractor.end(), cut.begin(), cut.end());
    WriteFile(scratch_ / "cut.exe", cutSelfExtractor);
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"signature.zip", "directory damaged after 0 entries"},
        {"cut.zip", "directory damaged after 0 entries"},
        {"cut.exe", "not a readable ZIP archive (no ZIP signature, or no central directory)"},
    };
    for (const Case& c : cases) {
        // Each command must refuse each file with the same words. The elements are taken as
        // std::string, since the trace message joins them to other text with +.
        for (const std::string command : {"l", "t", "x"}) {
            SCOPED_TRACE(command + " " + c.name);
            const ToolRun run = InvokeOn(command, scratch_ / c.name);
            EXPECT_EQ(run.ExitCode, 1) << run.Output;
            EXPECT_TRUE(Contains(run.Output, c.says)) << run.Output;
            EXPECT_FALSE(Contains(run.Output, "in1.txt")) << run.Output;
            EXPECT_FALSE(Contains(run.Output, "are fine")) << run.Output;
            // The inner archive must not be taken for an archive with something in front of it, as
            // the stub in ArchiveBehindAStub rightly is.
            EXPECT_FALSE(Contains(run.Output, "bytes before the archive")) << run.Output;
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
    // Sized so that the whole path has exactly 260 characters: the scratch path, one separator,
    // the filler and the 4 of ".zip". The 5 taken off stands for the separator and the ending.
    // With a scratch path of 40 characters the filler is 215 long. The ASSERT below holds the sum.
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
    // One character fewer would be a path that is allowed, and the case would then test nothing.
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
            // The archive in the first two cases is sound and only its path is refused, so a
            // command that skipped the path test would print this summary.
            EXPECT_FALSE(Contains(run.Output, "are fine")) << run.Output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "out" / "a.txt"));
}

TEST_F(Ziptool, SignedDirectoriesAreSound) {
    Bytes signedArchive = BuildArchive({Stored("a.txt", "alpha"), Stored("b.txt", "beta")});
    const std::size_t end = signedArchive.size() - 22;
    // A digital signature record as the ZIP format places it behind the last directory record: the
    // signature P K 5 5, a length of 3 in two bytes, low byte first, and three bytes of content.
    const Bytes signature = {'P', 'K', 5, 5, 3, 0, 's', 'i', 'g'};
    signedArchive.insert(signedArchive.begin() + std::ptrdiff_t(end), signature.begin(),
                         signature.end());
    // The directory's size stands at offset 12 of the end record and has to grow by the 9 bytes
    // put in. The end record is located anew, as the file is longer now. Only the low byte is
    // changed, which is enough here: two records of 46 + 5 bytes make 102, and 111 still fits in
    // one byte. The directory's offset stays, because the signature lies behind its start.
    signedArchive[signedArchive.size() - 22 + 12] += std::uint8_t(signature.size());
    WriteFile(scratch_ / "signed.zip", signedArchive);
    struct Case {
        std::string archive;
        const char* fine;
    };
    const Case cases[] = {
        {scratch_ / "signed.zip", "All 2 entries are fine"},
    };
    for (const Case& c : cases) {
        for (const std::string command : {"l", "t", "x"}) {
            SCOPED_TRACE(command + " " + c.archive);
            const ToolRun run = InvokeOn(command, c.archive);
            EXPECT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_FALSE(Contains(run.Output, "damaged")) << run.Output;
            // l prints no summary of this kind, so the text must be absent for l and present for t
            // and x.
            EXPECT_EQ(Contains(run.Output, c.fine), command != "l") << run.Output;
        }
    }
    EXPECT_EQ(ReadFile(scratch_.Path() / "work" / "out" / "b.txt"), (Bytes{'b', 'e', 't', 'a'}));
}

TEST_F(Ziptool, EmptyArchivesAloneOrBehindAStubAreEmpty) {
    // Python writes an empty archive as its end record alone.
    const std::string alone = scratch_ / "empty.zip";
    // The path is given as an argument of the script and not written into it, so the quoting for
    // Python and for the shell do not mix.
    ASSERT_EQ(std::system(
                  ("python3 -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1], 'w').close()\" " +
                   Quoted(alone))
                      .c_str()),
              0);
    Bytes behindStub(800, 's');
    behindStub[0] = 'M';
    behindStub[1] = 'Z';
    const Bytes empty = ReadFile(alone);
    // 22 bytes is the end record without a comment, so the copies made below hold nothing else of
    // an archive.
    ASSERT_EQ(empty.size(), 22u);
    behindStub.insert(behindStub.end(), empty.begin(), empty.end());
    WriteFile(scratch_ / "empty.exe", behindStub);
    // Bytes that do not look like a program at all: an empty archive is accepted behind plain text
    // just as behind a stub.
    Bytes behindText = ziptest::ToBytes("plain text before it\n");
    behindText.insert(behindText.end(), empty.begin(), empty.end());
    WriteFile(scratch_ / "text.zip", behindText);
    for (const std::string& archive : {alone, scratch_ / "empty.exe", scratch_ / "text.zip"}) {
        for (const std::string command : {"l", "t", "x"}) {
            SCOPED_TRACE(command + " " + archive);
            const ToolRun run = InvokeOn(command, archive);
            EXPECT_EQ(run.ExitCode, 0) << run.Output;
            // Compares the whole output, not a part of it, so a note on the bytes before the
            // archive or a summary would fail the test.
            EXPECT_EQ(run.Output, "empty archive: it lists no entries\n");
        }
    }
}

TEST_F(Ziptool, ArchivePathsAreCountedInCharacters) {
    // Each "é" takes two bytes of UTF-8 but one character of a Windows path.
    std::string folder;
    // 60 of these letters take 120 bytes, so each folder name stays below the 255 bytes that
    // common Linux file systems allow. Two such folders add 240 bytes to the path but only 120
    // characters.
    for (int i = 0; i < 60; ++i)
        folder += "\xC3\xA9";
    const std::filesystem::path deep = scratch_.Path() / folder / folder;
    std::filesystem::create_directories(deep);
    ziptest::ZipWriter writer;
    writer.Add("a.txt", "alpha");
    const std::string fits = deep / "archive.zip";
    WriteFile(fits, writer.Build());
    // The two checks together give the test its meaning: the path is over the limit in bytes and
    // within it in UTF-16 units, so a tool that counted bytes would refuse it.
    ASSERT_GT(fits.size(), 259u);
    ASSERT_LE(std::filesystem::path(fits).u16string().size(), 259u);
    for (const char* command : {"l", "t"}) {
        SCOPED_TRACE(command);
        const ToolRun run = InvokeOn(command, fits);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_TRUE(Contains(run.Output, "a.txt")) << run.Output;
    }
    // Past 259 characters the path is refused, and said so in characters.
    std::string longer;
    // The three folders, four separators and "archive.zip" come to 60 + 60 + 100 + 4 + 11 = 235
    // characters. The scratch folder's own path must therefore add at least 25 for the whole to
    // pass 259.
    for (int i = 0; i < 100; ++i)
        longer += "\xC3\xA8";
    std::filesystem::create_directories(deep / longer);
    const std::string tooLong = deep / longer / "archive.zip";
    WriteFile(tooLong, writer.Build());
    const ToolRun refused = InvokeOn("l", tooLong);
    EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
    EXPECT_TRUE(Contains(refused.Output, "longer than 259 characters")) << refused.Output;
}

// A run of n "é": one UTF-16 unit, two bytes of UTF-8 each.
std::string Accents(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "\xC3\xA9";
    return out;
}

TEST_F(Ziptool, OutputPathsAreCountedAsWindowsCountsThem) {
    // t measures the path that x writes into the current folder, in UTF-16
    // units of the whole path, as x does. The folders keep each component
    // within a native name's 255 bytes; the file name is longer than the
    // driver's temporary name, so that only the target's length decides.
    const std::string base = (scratch_.Path() / "work").string() + "/";
    const std::string file = "0123456789abcdefghij.txt";
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units
    // Everything but the second folder's name: the base, 100 letters of the first folder, two
    // separators and the 24 characters of the file name. With a base of 40 this makes 166 and
    // leaves room for 93.
    const std::size_t fixed = base.size() + 100 + 1 + 1 + file.size();
    // Leaves at least 10 units for the second folder and keeps the subtraction below from wrapping
    // round, as the sizes are unsigned.
    ASSERT_LT(fixed, 250u) << "the scratch folder's path is too long for this test";
    const std::size_t room = 259 - fixed; // units left for the second folder
    struct Case {
        const char* label;
        std::string second; // the second folder's name
        // The third case has as many characters as the first, 259, but its last one takes two
        // units. It is refused only if units are counted and not characters.
        std::size_t units;  // of the whole output path
    } cases[] = {
        {"259 units, 159 of them two bytes long", Accents(room), 259},
        {"260 units", Accents(room + 1), 260},
        {"259 characters, one beyond U+FFFF", Accents(room - 1) + smile, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = Accents(100) + "/" + c.second + "/" + file;
        // Holds for the case that fits as well: its path is longer than 259 bytes, so its success
        // shows that bytes are not what is counted.
        ASSERT_GT(base.size() + name.size(), 259u);
        ziptest::ZipWriter writer;
        // Flag bit 11 declares the name to be UTF-8; without it, the bytes would be read in a code
        // page and give other characters and another length.
        writer.Add(name, "long").Flags = 0x0800;
        WriteFile(scratch_ / "long.zip", writer.Build());
        const std::string shown = Accents(100) + "\\" + c.second + "\\" + file;
        // Decides all expectations below: exit code, line printed and whether the file exists. t
        // and x must agree in each case, although only x writes the file.
        const bool fits = c.units <= 259;
        const std::string skipped = ": the output path would be too long (" +
                                    std::to_string(c.units) + " UTF-16 units, Windows takes 259)";
        const ToolRun tested = Invoke("t " + Quoted(scratch_ / "long.zip"));
        EXPECT_EQ(tested.ExitCode, fits ? 0 : 1) << tested.Output;
        EXPECT_TRUE(
            Contains(tested.Output, fits ? "OK      " + shown : "SKIPPED " + shown + skipped))
            << tested.Output;
        const ToolRun extracted = Invoke("x " + Quoted(scratch_ / "long.zip"));
        EXPECT_EQ(extracted.ExitCode, fits ? 0 : 1) << extracted.Output;
        EXPECT_TRUE(Contains(extracted.Output,
                             fits ? "extracted  " + shown : "SKIPPED    " + shown + skipped))
            << extracted.Output;
        const std::filesystem::path written =
            scratch_.Path() / "work" / Accents(100) / c.second / file;
        EXPECT_EQ(std::filesystem::exists(written), fits);
        // x wrote into the current folder, not into "out", so the first folder with everything
        // below it is removed before the next case.
        std::filesystem::remove_all(scratch_.Path() / "work" / Accents(100));
    }
}

TEST_F(Ziptool, PortsWithSuperscriptDigitsAreSkipped) {
    // 850 writes the superscripts one, three and two as 0xFB, 0xFC and 0xFD;
    // 1252 as 0xB9, 0xB3 and 0xB2; Python writes them in UTF-8 with flag bit 11.
    const std::string made = scratch_ / "python.zip";
    ASSERT_EQ(
        std::system(("python3 -c \"import zipfile,sys; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                     "[z.writestr(n, 'no') for n in ('COM\\u00b9.TXT', 'lpt\\u00b2', "
                     "'d/LPT\\u00b3.log')]; z.writestr('ok.txt', 'ok'); z.close()\" " +
                     Quoted(made))
                        .c_str()),
        0);
    // Built without a flag for UTF-8, so the name's bytes are read in the default code page; the
    // archive for code page 1252 below needs the option -O 1252 to be read as meant.
    ziptest::ZipWriter dos;
    dos.Add("COM\xFB.TXT", "no");
    dos.Add("lpt\xFD", "no");
    dos.Add("ok.txt", "ok");
    WriteFile(scratch_ / "dos.zip", dos.Build());
    ziptest::ZipWriter ansi;
    ansi.Add("com\xB3.dat", "no");
    ansi.Add("ok.txt", "ok");
    WriteFile(scratch_ / "ansi.zip", ansi.Build());
    struct Case {
        std::string arguments;
        // The names as the output shows them, in UTF-8 whatever the archive used: 0xFB from code
        // page 850 and the name written by Python both come out as C2 B9, the superscript one.
        std::vector<std::string> skipped;
        const char* summary;
    } cases[] = {
        {Quoted(made),
         {"COM\xC2\xB9.TXT", "lpt\xC2\xB2", "d\\LPT\xC2\xB3.log"},
         "3 of 4 entries failed"},
        {Quoted(scratch_ / "dos.zip"), {"COM\xC2\xB9.TXT", "lpt\xC2\xB2"}, "2 of 3 entries failed"},
        {"-O 1252 " + Quoted(scratch_ / "ansi.zip"), {"com\xC2\xB3.dat"}, "1 of 2 entries failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The files are counted at the end of each case, so nothing from the case before may be
        // left.
        std::filesystem::remove_all(scratch_.Path() / "work" / "out");
        const ToolRun run = Invoke("x " + c.arguments + " out");
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        for (const std::string& name : c.skipped)
            EXPECT_TRUE(Contains(run.Output, "SKIPPED    " + name + ": the name is a device"))
                << name << "\n"
                << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.summary)) << run.Output;
        // Counts files in all subfolders, as one of the names lies in "d". Exactly one must be
        // there, ok.txt; a device name written under some changed name would be counted too.
        std::size_t files = 0;
        for (const auto& item :
             std::filesystem::recursive_directory_iterator(scratch_.Path() / "work" / "out"))
            files += item.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u);
    }
}

// ziptool's standard output alone, and its exit code.
ToolRun StandardOutputOf(const std::string& arguments) {
    // Drops the error stream instead of joining it as RunZiptool does, so a text printed there
    // cannot be taken for standard output.
    return RunCommand(Quoted(ZIPTOOL_PATH) + " " + arguments + " 2>/dev/null");
}

TEST(ZiptoolHelp, GoesToStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const ToolRun shown = StandardOutputOf(option);
        EXPECT_EQ(shown.ExitCode, 0) << shown.Output;
        EXPECT_TRUE(Contains(shown.Output, "usage: ziptool")) << shown.Output;
    }
    // An unknown command ends with exit code 2 and leaves standard output empty, so a script that
    // reads it does not get the usage text as data.
    const ToolRun wrong = StandardOutputOf("q x.zip");
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_EQ(wrong.Output, "");
}

TEST_F(Ziptool, RefusesWhatIsNotAnArchiveAndAWrongCommandLine) {
    WriteFile(scratch_ / "plain.txt", Bytes(100, 'z'));
    struct Case {
        std::string Arguments;
        // 1 stands for an archive that cannot be used, 2 for a command line that cannot be
        // understood. The a.zip, b.zip and x.zip named in the cases do not exist in the current
        // folder, so a 2 also shows that the command line is judged before a missing archive is
        // reported.
        int ExitCode;
        const char* Says;
    };
    const Case cases[] = {
        {"t " + Quoted(scratch_ / "plain.txt"), 1, "not a readable ZIP archive"},
        {"l " + Quoted(scratch_ / "missing.zip"), 1, "not a readable ZIP archive"},
        {"", 2, "usage"},
        {"q x.zip", 2, "usage"},
        {"t a.zip b.zip", 2, "usage"},
        {"-O 65001 l a.zip", 2, "unknown code page 65001 (437, 850, 858, 1252 or UTF-8)"},
        {"l a.zip -O", 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const ToolRun run = Invoke(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.Says)) << run.Output;
    }
}

// ---- Names, passwords, split archives and times ------------------------------

// "RÉSUMÉ.TXT" as DOS wrote it in code page 850, and in UTF-8.
const std::string DosResume = "R\x90SUM\x90.TXT";
const std::string Resume = "R\xC3\x89SUM\xC3\x89.TXT";

// Builds the Info-ZIP Unicode Path extra field: its id, the length of what follows, version 1, the
// CRC-32 of the name in the header, and the name in UTF-8. A reader uses the field only if that
// CRC-32 fits the header's name, so stored must be the very bytes given to Add.
Bytes UnicodePathField(const std::string& stored, const std::string& utf8) {
    Bytes out;
    ziptest::Put16(out, 0x7075);
    // The 5 counts the version byte and the four bytes of CRC-32. For "../evil.txt", 11 bytes
    // long, the field declares 16.
    ziptest::Put16(out, std::uint32_t(5 + utf8.size()));
    out.push_back(1);
    ziptest::Put32(out, ziptest::Crc32(ziptest::ToBytes(stored)));
    ziptest::Append(out, utf8);
    return out;
}

bool ToolExists(const char* name) {
    // command -v is built into the shell and succeeds only if the name can be run, so the tool
    // itself is not started.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(Ziptool, MethodsOfOtherWritersAreNamedAsNotSupported) {
    ASSERT_TRUE(ToolExists("7zz")) << "7zz is missing: scripts/bootstrap installs it";
    std::string text;
    // Gives text that repeats enough to be compressed by each method, while the numbers jump
    // about: 0, 919, 838 and so on. It comes out the same on every run.
    for (int i = 0; i < 3000; ++i)
        text += "ligne " + std::to_string(i * 7919 % 1000) + "\n";
    WriteFile(scratch_ / "texte.txt", Bytes(text.begin(), text.end()));
    struct Case {
        const char* method;
        const char* says;
    } cases[] = {
        {"Deflate64", "compression method Deflate64 (9): not supported"},
        {"BZip2", "compression method BZip2 (12): not supported"},
        {"LZMA", "compression method LZMA (14): not supported"},
        {"PPMd", "compression method PPMd (98): not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string archive = scratch_ / (std::string(c.method) + ".zip");
        // Changes into the folder first, so that the archive holds the bare name texte.txt, which
        // the messages below are compared with.
        ASSERT_EQ(std::system(("cd " + Quoted(scratch_.Path()) + " && 7zz a -tzip -mm=" + c.method +
                               " " + Quoted(archive) + " texte.txt >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const ToolRun listed = InvokeOn("l", archive);
        // The list has to name the method even though the entry cannot be unpacked.
        EXPECT_TRUE(Contains(listed.Output, c.method)) << listed.Output;
        for (const char* command : {"t", "x"}) {
            const ToolRun run = InvokeOn(command, archive);
            EXPECT_EQ(run.ExitCode, 1) << run.Output;
            EXPECT_TRUE(Contains(run.Output, std::string("texte.txt: ") + c.says)) << run.Output;
            // With a single entry the summary is worded in the singular, here for a failure and
            // below for a success.
            EXPECT_TRUE(Contains(run.Output, "The 1 entry failed")) << run.Output;
        }
    }
    ziptest::ZipWriter one;
    one.Add("seul.txt", "un");
    WriteFile(scratch_ / "one.zip", one.Build());
    for (const char* command : {"t", "x"}) {
        const ToolRun run = InvokeOn(command, scratch_ / "one.zip");
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_TRUE(Contains(run.Output, "The 1 entry is fine")) << run.Output;
    }
}

TEST_F(Ziptool, DeviceNamesAreSkippedAndForbiddenCharactersBecomeUnderscores) {
    // Info-ZIP keeps the names as they are on Linux: a French space before
    // ':', and the other characters Windows forbids in a name.
    ASSERT_TRUE(ToolExists("zip")) << "zip is missing: scripts/bootstrap installs it";
    const std::filesystem::path in = scratch_.Path() / "in";
    std::filesystem::create_directories(in / "quoi?");
    const std::string lesson = "Le\xC3\xA7on 1 : les accents.txt";
    WriteFile(in / lesson, {'l'});
    // Holds six of the characters that get replaced, '*', '<', '>', '|' and '"' among them in one
    // name; ':' and '?' have names of their own. Each becomes one underscore, so the length in
    // characters does not change.
    WriteFile(in / "a*b<c>d|e\"f.txt", {'s'});
    WriteFile(in / "quoi?" / "r.txt", {'r'});
    WriteFile(in / "con.txt", {'n'});
    WriteFile(in / "ok.txt", {'o'});
    // The shell expands the * and zip -r adds the folder "quoi?" as an entry of its own. Together
    // with the five files that makes the 6 entries of the summary.
    ASSERT_EQ(std::system(("cd " + Quoted(in) + " && LANG=C.UTF-8 zip -q -r " +
                           Quoted(scratch_ / "names.zip") + " * >/dev/null 2>&1")
                              .c_str()),
              0);
    // A colon behind a single first letter would be a drive on Windows. Such a name is refused,
    // while the colon further back in the lesson's name only turns into an underscore.
    ziptest::ZipWriter drive;
    drive.Add("c:up.txt", "no");
    WriteFile(scratch_ / "drive.zip", drive.Build());
    const ToolRun run = InvokeOn("x", scratch_ / "names.zip");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    const std::string written = "Le\xC3\xA7on 1 _ les accents.txt";
    EXPECT_TRUE(
        Contains(run.Output, "extracted  " + written + " (named " + lesson +
                                 " in the archive: ':*?\"<>|' and control characters become '_')"))
        << run.Output;
    EXPECT_TRUE(Contains(run.Output, "extracted  a_b_c_d_e_f.txt (named a*b<c>d|e\"f.txt"))
        << run.Output;
    EXPECT_TRUE(Contains(run.Output, "extracted  quoi_\\r.txt (named quoi?\\r.txt")) << run.Output;
    // The newline straight after the name shows that an unchanged name gets no remark.
    EXPECT_TRUE(Contains(run.Output, "extracted  ok.txt\n")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "SKIPPED    con.txt: the name is a device")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "1 of 6 entries failed")) << run.Output;
    EXPECT_EQ(ReadFile(out / written), (Bytes{'l'}));
    EXPECT_EQ(ReadFile(out / "a_b_c_d_e_f.txt"), (Bytes{'s'}));
    EXPECT_EQ(ReadFile(out / "quoi_" / "r.txt"), (Bytes{'r'}));
    EXPECT_FALSE(std::filesystem::exists(out / "con.txt"));
    const ToolRun up = InvokeOn("x", scratch_ / "drive.zip");
    EXPECT_EQ(up.ExitCode, 1) << up.Output;
    EXPECT_TRUE(Contains(up.Output, "SKIPPED    c:up.txt: the name would leave")) << up.Output;
    // Two names that become the same one: each line names its own entry.
    ziptest::ZipWriter same;
    same.Add("ab:c.txt", "colon");
    same.Add("ab*c.txt", "star");
    same.Add("x_y.txt", "kept");
    WriteFile(scratch_ / "same.zip", same.Build());
    const ToolRun tested = InvokeOn("t", scratch_ / "same.zip");
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
    EXPECT_TRUE(Contains(tested.Output, "OK      ab:c.txt\nOK      ab*c.txt\nOK      x_y.txt\n"))
        << tested.Output;
    const ToolRun both = InvokeOn("x", scratch_ / "same.zip");
    EXPECT_TRUE(Contains(both.Output, "extracted  ab_c.txt (named ab:c.txt")) << both.Output;
    EXPECT_TRUE(Contains(both.Output, "extracted  ab_c.txt (named ab*c.txt")) << both.Output;
    EXPECT_TRUE(Contains(both.Output, "extracted  x_y.txt\n")) << both.Output;
}

TEST_F(Ziptool, NamesAreDecodedForTheListAndTheFiles) {
    ziptest::ZipWriter writer;
    writer.Add(DosResume, "cv");
    // Bytes from 0x80 on depend on the code page, so this name tells 437 from 850. The É of the
    // first name is 0x90 in both, which is why one expected text for it serves all the cases.
    writer.Add("PRIX\x9B.TXT", "price");
    // Neither this name nor the next depends on -O: this one is marked as UTF-8 by flag bit 11,
    // the next one carries its UTF-8 form in an extra field that replaces the stored OLDNAME.TXT.
    writer.Add("d\xC3\xA9j\xC3\xA0/vu.txt", "seen").Flags = 0x0800;
    writer.Add("OLDNAME.TXT", "renamed").CentralExtra =
        UnicodePathField("OLDNAME.TXT", "\xC3\xA9t\xC3\xA9/nouveau.txt");
    WriteFile(scratch_ / "names.zip", writer.Build());
    struct Case {
        const char* options;
        std::string price; // 0x9B: o with a stroke in 850, the cent sign in 437
    } cases[] = {
        {"", "PRIX\xC3\xB8.TXT"}, {"-O 850 ", "PRIX\xC3\xB8.TXT"}, {"-O 437 ", "PRIX\xC2\xA2.TXT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ToolRun listed =
            Invoke(std::string(c.options) + "l " + Quoted(scratch_ / "names.zip"));
        EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
        for (const std::string& name : {Resume, c.price, std::string("d\xC3\xA9j\xC3\xA0\\vu.txt"),
                                        std::string("\xC3\xA9t\xC3\xA9\\nouveau.txt")})
            EXPECT_TRUE(Contains(listed.Output, name)) << name << "\n" << listed.Output;
        const ToolRun tested =
            Invoke(std::string(c.options) + "t " + Quoted(scratch_ / "names.zip"));
        EXPECT_TRUE(Contains(tested.Output, "OK      " + Resume)) << tested.Output;
    }
    const ToolRun extracted = Invoke("x " + Quoted(scratch_ / "names.zip") + " out");
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    EXPECT_EQ(ReadFile(out / Resume), (Bytes{'c', 'v'}));
    // The sizes identify the entries by their texts: "price" has 5 bytes, "seen" 4 and "renamed"
    // 7.
    EXPECT_EQ(ReadFile(out / "PRIX\xC3\xB8.TXT").size(), 5u);
    EXPECT_EQ(ReadFile(out / "d\xC3\xA9j\xC3\xA0" / "vu.txt").size(), 4u);
    EXPECT_EQ(ReadFile(out / "\xC3\xA9t\xC3\xA9" / "nouveau.txt").size(), 7u);
    // The stored bytes must not serve as the file name; on Linux such a name would be possible, so
    // a missing conversion would not fail by itself.
    EXPECT_FALSE(std::filesystem::exists(out / DosResume));
}

TEST_F(Ziptool, NamesOfInfoZipOnLinuxAreUtf8) {
    // Info-ZIP under a locale it takes for no UTF-8 one writes the bytes of
    // the names as they are, without flag bit 11 or a Unicode Path field,
    // and names the host Unix.
    ASSERT_TRUE(ToolExists("zip")) << "zip is missing: scripts/bootstrap installs it";
    // The name holds a single quote, so it must never go through Quoted. It reaches zip by way of
    // the * that the shell expands.
    const std::string note = "R\xC3\xA9sum\xC3\xA9 de l'\xC3\xA9l\xC3\xA8ve.txt";
    const std::string folder = "\xC3\x89l\xC3\xA8ves";
    const std::filesystem::path in = scratch_.Path() / "in";
    std::filesystem::create_directories(in / folder);
    WriteFile(in / note, {'n'});
    WriteFile(in / folder / "liste.txt", {'l'});
    ASSERT_EQ(std::system(("cd " + Quoted(in) + " && LANG=C.UTF-8 LC_ALL=C.UTF-8 zip -q -r " +
                           Quoted(scratch_ / "linux.zip") + " * >/dev/null 2>&1")
                              .c_str()),
              0);
    // -O 437 must change nothing here: the option sets the code page for names that need one, and
    // these are taken as UTF-8 because of their host system.
    for (const char* options : {"", "-O 437 ", "-O UTF-8 "}) {
        SCOPED_TRACE(options);
        const ToolRun listed = Invoke(std::string(options) + "l " + Quoted(scratch_ / "linux.zip"));
        EXPECT_TRUE(Contains(listed.Output, note)) << listed.Output;
        EXPECT_TRUE(Contains(listed.Output, folder + "\\liste.txt")) << listed.Output;
        const ToolRun tested = Invoke(std::string(options) + "t " + Quoted(scratch_ / "linux.zip"));
        EXPECT_TRUE(Contains(tested.Output, "OK      " + note)) << tested.Output;
    }
    const ToolRun extracted = InvokeOn("x", scratch_ / "linux.zip");
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    EXPECT_EQ(ReadFile(out / note), (Bytes{'n'}));
    EXPECT_EQ(ReadFile(out / folder / "liste.txt"), (Bytes{'l'}));
}

TEST_F(Ziptool, UtfEightForcedOnADosArchive) {
    // A DOS archive whose bytes are UTF-8 stays in the code page unless asked.
    ziptest::ZipWriter writer;
    writer.Add("caf\xC3\xA9.txt", "c");
    WriteFile(scratch_ / "dos.zip", writer.Build());
    const ToolRun codePage = InvokeOn("l", scratch_ / "dos.zip");
    // Read in code page 850, the bytes C3 and A9 are a box-drawing character and the registered
    // sign, which take three and two bytes in the UTF-8 output.
    EXPECT_TRUE(Contains(codePage.Output, "caf\xE2\x94\x9C\xC2\xAE.txt")) << codePage.Output;
    const ToolRun forced = Invoke("-O UTF-8 l " + Quoted(scratch_ / "dos.zip"));
    EXPECT_EQ(forced.ExitCode, 0) << forced.Output;
    EXPECT_TRUE(Contains(forced.Output, "caf\xC3\xA9.txt")) << forced.Output;
}

TEST_F(Ziptool, DecodedNamesMeetTheSameGuards) {
    // The Unicode Path field is the archive's word like the name itself.
    ziptest::ZipWriter writer;
    // The header's name is harmless and the extra field's is not. The guards must look at the name
    // that will be used, so a check made before decoding would let this entry through to
    // work/evil.txt.
    writer.Add("SAFE.TXT", "no").CentralExtra = UnicodePathField("SAFE.TXT", "../evil.txt");
    writer.Add("PRN_OK.TXT", "no").CentralExtra = UnicodePathField("PRN_OK.TXT", "dir/prn.txt");
    // Plain ASCII under the UTF-8 flag is a valid name, so this entry is extracted: only the first
    // two of the four fail.
    writer.Add("A.TXT", "no").Flags = 0x0800;
    writer.Add("ok.txt", "ok");
    WriteFile(scratch_ / "hostile.zip", writer.Build());
    const ToolRun run = Invoke("x " + Quoted(scratch_ / "hostile.zip") + " out");
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "SKIPPED    ..\\evil.txt: the name would leave"))
        << run.Output;
    EXPECT_TRUE(Contains(run.Output, "SKIPPED    dir\\prn.txt: the name is a device"))
        << run.Output;
    EXPECT_TRUE(Contains(run.Output, "2 of 4 entries failed")) << run.Output;
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "evil.txt"));
    // The entry is skipped as a whole; it does not fall back to the name in the header.
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "out" / "SAFE.TXT"));
}

// Adds an archive with known contents and a fixed password to the fixture, so that the tests below
// can ask for exact messages and counts.
class ZiptoolPasswords : public Ziptool {
  protected:
    static constexpr const char* Password = "Tr3s-S3cret";
    // Encrypted: stored, deflated, and stored with its sizes in the
    // descriptor only; then one plain entry.
    std::string EncryptedArchive() {
        ziptest::ZipWriter writer;
        // 5004 bytes, the size that the test of the passwords later expects of each extracted
        // file.
        const Bytes text = ziptest::ToBytes(std::string(5000, 'p') + "lain");
        ziptest::EncryptEntry(writer.Add("stored.txt", text), Password);
        // The data is already a deflate stream when it is added, so method, CRC-32 and size are
        // then set to describe the text itself. This has to come before EncryptEntry: a ZipCrypto
        // header ends in a check byte that is normally taken from the CRC-32. Each reference from
        // Add is done with before the next Add, so the code does not depend on older ones staying
        // valid.
        ziptest::ZipEntry& deflated =
            writer.Add("deflated.txt", ziptest::DeflateInStoredBlocks(text));
        deflated.Method = 8;
        deflated.Crc = ziptest::Crc32(text);
        deflated.UncompressedSize = std::uint32_t(text.size());
        ziptest::EncryptEntry(deflated, Password);
        ziptest::ZipEntry& streamed = writer.Add("streamed.txt", text);
        // Set before encrypting, because with a descriptor the CRC-32 is not known in advance, and
        // readers commonly take the header's check byte from the entry's time instead.
        streamed.Descriptor = true;
        ziptest::EncryptEntry(streamed, Password);
        writer.Add("plain.txt", "open");
        const std::string path = scratch_ / "secret.zip";
        WriteFile(path, writer.Build());
        return path;
    }
};

TEST_F(ZiptoolPasswords, RightWrongAndMissingPasswords) {
    const std::string archive = Quoted(EncryptedArchive());
    struct Case {
        std::string arguments;
        int exitCode;
        const char* says;
        // Says whether the three encrypted files must exist afterwards. The plain entry is not
        // looked at, since it can be extracted without a password.
        bool extracted;
    } cases[] = {
        {"t -p " + std::string(Password) + " " + archive, 0, "All 4 entries are fine", false},
        {"-p " + std::string(Password) + " x " + archive + " out", 0, "All 4 entries are fine",
         true},
        {"t -p wrong " + archive, 1, "FAILED  deflated.txt: wrong password", false},
        {"x " + archive + " out -p wrong", 1, "FAILED     streamed.txt: wrong password", false},
        {"t " + archive + " </dev/null", 1,
         "FAILED  stored.txt: the entry is encrypted: give its password with -p", false},
        {"l " + archive, 0, "stored.txt (encrypted)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::filesystem::remove_all(scratch_.Path() / "work" / "out");
        const ToolRun run = Invoke(c.arguments);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.says)) << run.Output;
        // The password is given on the command line in some cases, and no message may repeat it.
        EXPECT_FALSE(Contains(run.Output, Password)) << run.Output;
        const std::filesystem::path out = scratch_.Path() / "work" / "out";
        for (const char* name : {"stored.txt", "deflated.txt", "streamed.txt"}) {
            EXPECT_EQ(std::filesystem::exists(out / name), c.extracted) << name;
            if (c.extracted) {
                EXPECT_EQ(ReadFile(out / name).size(), 5004u) << name;
            }
        }
        EXPECT_TRUE(TemporaryFolderIsEmpty());
    }
}

// Runs "ziptool t ARCHIVE" on a terminal of its own and types the line at
// the prompt; what the terminal showed, and whether the run exited with 0.
struct TerminalRun {
    // Set once the prompt was seen and the whole line was written; it stays false if ziptool never
    // asked.
    bool Answered = false;
    // True only for a normal exit with code 0; an end by a signal leaves it false.
    bool Fine = false;
    std::string Seen;
};

TerminalRun TestOnATerminal(const ScratchFolder& scratch, const std::string& archive,
                            const std::string& typed) {
    TerminalRun run;
    int terminal = -1;
    // Starts a child whose input, output and error stream are a new pseudo-terminal, which is also
    // its controlling terminal. ziptool thus finds a real terminal to ask on, and whatever it
    // shows or the terminal echoes can be read at this end.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return run;
    if (child == 0) {
        // exec puts ziptool in the place of the shell, so the process waited for below is ziptool
        // itself.
        const std::string command = "cd " + Quoted(scratch / "work") +
                                    " && TMPDIR=" + Quoted(scratch / "tmp") + " exec " +
                                    Quoted(ZIPTOOL_PATH) + " t " + Quoted(archive);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if the shell could not be started. _exit leaves the child at once, without
        // running the exit handlers or flushing the buffers it copied from the test process.
        _exit(127);
    }
    char buffer[512];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        // On Linux, reading fails with an error once the child has closed its side of the
        // terminal, so a negative result is the usual end of the output and not treated as a
        // failure.
        if (got <= 0) break;
        run.Seen.append(buffer, std::size_t(got));
        // Searches all that was seen so far, since the prompt may arrive split over two reads. The
        // password is typed only once, so a single answer has to do for all encrypted entries.
        if (!run.Answered && Contains(run.Seen, "Password: ")) {
            const std::string line = typed + "\n";
            if (write(terminal, line.data(), line.size()) != ssize_t(line.size())) break;
            run.Answered = true;
        }
    }
    // Closing this end hangs up the terminal before the wait. A child still waiting for input then
    // gets a hangup instead of keeping waitpid blocked.
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.Fine = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

TEST_F(ZiptoolPasswords, AskedOnATerminalWithoutEcho) {
    const TerminalRun run = TestOnATerminal(scratch_, EncryptedArchive(), Password);
    EXPECT_TRUE(run.Answered) << run.Seen;
    EXPECT_TRUE(run.Fine) << run.Seen;
    EXPECT_TRUE(Contains(run.Seen, "All 4 entries are fine")) << run.Seen;
    // With echo left on, the typed line would come back through the terminal and stand in what was
    // seen.
    EXPECT_FALSE(Contains(run.Seen, Password)) << "the password was echoed:\n" << run.Seen;

    // What is typed is text too: "clé" opens an entry that DOS encrypted
    // with its bytes in 850.
    ziptest::ZipWriter writer;
    // 0x82 is é in code page 850, while the terminal delivers the letter as the two bytes C3 A9,
    // so the typed text has to be converted for the entry to open.
    ziptest::EncryptEntry(writer.Add("dos.txt", "from DOS"), "cl\x82");
    WriteFile(scratch_ / "dos.zip", writer.Build());
    const TerminalRun typed = TestOnATerminal(scratch_, scratch_ / "dos.zip", "cl\xC3\xA9");
    EXPECT_TRUE(typed.Answered) << typed.Seen;
    EXPECT_TRUE(typed.Fine) << typed.Seen;
    EXPECT_TRUE(Contains(typed.Seen, "The 1 entry is fine")) << typed.Seen;
}

// Archives of 7-Zip and Info-ZIP, made here by the tools themselves.
// The archives of other writers are made afresh, each with encryption
// headers of its own: a wrong password passes the header's one-byte check 1
// time in 256, and is then refused by the data or its CRC-32 rather than as a
// wrong password. So any refusal counts here; the message itself is held by
// the fixed archive of RightWrongAndMissingPasswords.
TEST_F(ZiptoolPasswords, ArchivesOfOtherWriters) {
    ASSERT_TRUE(ToolExists("7zz")) << "7zz is missing: scripts/bootstrap installs it";
    ASSERT_TRUE(ToolExists("zip")) << "zip is missing: scripts/bootstrap installs it";
    const std::filesystem::path in = scratch_.Path() / "in";
    std::filesystem::create_directories(in / "sub");
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "ligne " + std::to_string(i * 7919 % 1000) + " du texte\n";
    WriteFile(in / "texte.txt", Bytes(text.begin(), text.end()));
    // Data with a pattern that a compressor finds harder than text, in a size beyond 65535 bytes;
    // it is the same on each run.
    Bytes binary(70000);
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = std::uint8_t((i * i * 31 + i / 7) >> 3);
    WriteFile(in / "sub" / "data.bin", binary);
    // An empty file belongs to the set because it has no data to decrypt or to check, and it must
    // still be extracted.
    WriteFile(in / "vide.txt", {});
    struct Case {
        const char* label;
        std::string command;
        int exitCode;
        const char* says;
    } cases[] = {
        {"7-Zip, ZipCrypto, deflated", "7zz a -tzip -pSECRET -mem=ZipCrypto -mm=Deflate", 0,
         "OK      sub\\data.bin"},
        {"7-Zip, ZipCrypto, stored", "7zz a -tzip -pSECRET -mem=ZipCrypto -mm=Copy", 0,
         "OK      sub\\data.bin"},
        {"7-Zip, AES-256", "7zz a -tzip -pSECRET -mem=AES256", 1,
         "FAILED  texte.txt: encrypted with AES: not supported"},
        {"Info-ZIP", "zip -q -r -e -P SECRET", 0, "OK      sub\\data.bin"},
        {"Info-ZIP, stored", "zip -q -r -0 -e -P SECRET", 0, "OK      sub\\data.bin"},
    };
    // Gives each case an archive name of its own; both tools would otherwise add to the archive
    // that is already there.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string archive = scratch_ / ("other" + std::to_string(made++) + ".zip");
        ASSERT_EQ(std::system(("cd " + Quoted(in) + " && " + c.command + " " + Quoted(archive) +
                               " texte.txt sub vide.txt >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const ToolRun tested = Invoke("t -p SECRET " + Quoted(archive));
        EXPECT_EQ(tested.ExitCode, c.exitCode) << tested.Output;
        EXPECT_TRUE(Contains(tested.Output, c.says)) << tested.Output;
        // For AES the refusal is the whole test: there is no password that would open it here.
        if (c.exitCode != 0) continue;
        // Differs from the right password only in the case of its letters, so a comparison that
        // ignored case would show up.
        const ToolRun wrong = Invoke("t -p secret " + Quoted(archive));
        EXPECT_EQ(wrong.ExitCode, 1) << wrong.Output;
        EXPECT_TRUE(Contains(wrong.Output, "FAILED  texte.txt: ")) << wrong.Output;
        EXPECT_TRUE(Contains(wrong.Output, "FAILED  sub\\data.bin: ")) << wrong.Output;
        std::filesystem::remove_all(scratch_.Path() / "work" / "out");
        const ToolRun extracted = Invoke("x -p SECRET " + Quoted(archive) + " out");
        EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
        const std::filesystem::path out = scratch_.Path() / "work" / "out";
        EXPECT_EQ(ReadFile(out / "texte.txt"), Bytes(text.begin(), text.end()));
        EXPECT_EQ(ReadFile(out / "sub" / "data.bin"), binary);
        EXPECT_TRUE(std::filesystem::exists(out / "vide.txt"));
    }
    // Info-ZIP reading its input from a pipe writes a descriptor behind the data.
    {
        const std::string archive = scratch_ / "piped.zip";
        ASSERT_EQ(std::system(("cat " + Quoted(in / "texte.txt") + " | zip -q -e -P SECRET " +
                               Quoted(archive) + " - >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const ToolRun tested = Invoke("t -p SECRET " + Quoted(archive));
        EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
        EXPECT_TRUE(Contains(tested.Output, "The 1 entry is fine")) << tested.Output;
    }
}

// "clé" typed or given is text; each entry takes it in the bytes its writer
// made of it: UTF-8 with flag bit 11 or from Unix, else the code page of -O.
TEST_F(ZiptoolPasswords, TextPasswordsTakeTheFormOfEachEntrysWriter) {
    ziptest::ZipWriter writer;
    ziptest::EncryptEntry(writer.Add("dos.txt", "from DOS"), "cl\x82");      // 850
    ziptest::EncryptEntry(writer.Add("ansi.txt", "from Windows"), "cl\xE9"); // 1252
    ziptest::ZipEntry& flagged = writer.Add("flagged.txt", "UTF-8 flag");
    // Changes only the declared form of the text; the password below is then given in UTF-8 bytes,
    // as a writer that sets this flag would use them.
    flagged.Flags = 0x0800;
    ziptest::EncryptEntry(flagged, "cl\xC3\xA9");
    ziptest::ZipEntry& unix = writer.Add("unix.txt", "from Unix");
    // Host system 3 is Unix. This entry has no UTF-8 flag, so the host alone tells which bytes the
    // password had.
    unix.HostSystem = 3;
    ziptest::EncryptEntry(unix, "cl\xC3\xA9");
    WriteFile(scratch_ / "forms.zip", writer.Build());
    struct Case {
        const char* options;
        const char* failed; // the one entry whose writer used another code page
    } cases[] = {
        {"", "ansi.txt"},
        {"-O 850 ", "ansi.txt"},
        {"-O 1252 ", "dos.txt"},
    };
    // The same typed text is used in each round. Without an option or with 850, é becomes 0x82 and
    // opens dos.txt; with 1252 it becomes 0xE9 and opens ansi.txt. The two UTF-8 entries open in
    // every round, so exactly one of four fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ToolRun run =
            Invoke(std::string(c.options) + "t -p cl\xC3\xA9 " + Quoted(scratch_ / "forms.zip"));
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_TRUE(Contains(run.Output, "1 of 4 entries failed")) << run.Output;
        EXPECT_TRUE(Contains(run.Output, "FAILED  " + std::string(c.failed) + ": ")) << run.Output;
        for (const std::string name : {"dos.txt", "ansi.txt", "flagged.txt", "unix.txt"}) {
            if (name != c.failed) {
                EXPECT_TRUE(Contains(run.Output, "OK      " + name)) << run.Output;
            }
        }
    }

    // Info-ZIP on Linux stores the typed bytes, UTF-8 here, with no flag.
    ASSERT_TRUE(ToolExists("zip")) << "zip is missing: scripts/bootstrap installs it";
    WriteFile(scratch_ / "note.txt", ziptest::ToBytes("a note"));
    const std::string infoZip = scratch_ / "infozip.zip";
    ASSERT_EQ(std::system(("cd " + Quoted(scratch_.Path()) +
                           " && LANG=C.UTF-8 zip -q -P cl\xC3\xA9 " + Quoted(infoZip) + " note.txt")
                              .c_str()),
              0);
    const ToolRun tested = Invoke("t -p cl\xC3\xA9 " + Quoted(infoZip));
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
    EXPECT_TRUE(Contains(tested.Output, "The 1 entry is fine")) << tested.Output;
    const ToolRun extracted = Invoke("x -p cl\xC3\xA9 " + Quoted(infoZip) + " out");
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
    EXPECT_EQ(ReadFile(scratch_.Path() / "work" / "out" / "note.txt"), ziptest::ToBytes("a note"));

    // 7-Zip (26.02 here) refuses a password that is not ASCII for a ZIP
    // archive (E_INVALIDARG) and writes nothing; should a version write one,
    // the same text must open it.
    ASSERT_TRUE(ToolExists("7zz")) << "7zz is missing: scripts/bootstrap installs it";
    const std::string sevenZip = scratch_ / "7zip.zip";
    // The outcome of 7zz is a condition here and not an assertion: if it makes no archive, this
    // last part is left out and the test still passes.
    if (std::system(("cd " + Quoted(scratch_.Path()) +
                     " && LANG=C.UTF-8 7zz a -tzip -mem=ZipCrypto -pcl\xC3\xA9 " +
                     Quoted(sevenZip) + " note.txt >/dev/null 2>&1")
                        .c_str()) == 0) {
        const ToolRun opened = Invoke("t -p cl\xC3\xA9 " + Quoted(sevenZip));
        EXPECT_EQ(opened.ExitCode, 0) << opened.Output;
    }
}

TEST_F(Ziptool, SplitArchivesAreNamed) {
    ziptest::ZipWriter writer;
    writer.Add("a.txt", "alpha");
    Bytes last = writer.Build();
    // Offsets 4 and 6 of the end record hold the number of this part and of the part where the
    // directory starts. They count from 0, so 2 is reported as part 3.
    ziptest::Patch16(last, writer.EndRecordOffset() + 4, 2);
    ziptest::Patch16(last, writer.EndRecordOffset() + 6, 2);
    WriteFile(scratch_ / "set.zip", last);
    Bytes first;
    // The first part of a split set begins with this signature, P K 7 8, in front of its first
    // local header. Twenty bytes of such a header follow; there is no directory, so the signature
    // at the start is all there is to recognise.
    ziptest::Put32(first, 0x08074B50);
    first.insert(first.end(), last.begin(), last.begin() + 20);
    WriteFile(scratch_ / "set.z01", first);
    struct Case {
        std::string archive;
        const char* says;
    } cases[] = {{scratch_ / "set.zip", "split archive: part 3 of a set, not supported"},
                 {scratch_ / "set.z01", "split archive: part 1 of a set, not supported"}};
    for (const Case& c : cases) {
        for (const std::string command : {"l", "t", "x"}) {
            SCOPED_TRACE(command + " " + c.archive);
            const ToolRun run = InvokeOn(command, c.archive);
            EXPECT_EQ(run.ExitCode, 1) << run.Output;
            EXPECT_TRUE(Contains(run.Output, c.says)) << run.Output;
            // A part of a set is whole in itself, so the user must be told about the set and not
            // that the file is damaged.
            EXPECT_FALSE(Contains(run.Output, "damaged")) << run.Output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "work" / "out" / "a.txt"));
}

TEST_F(Ziptool, SplitSetsOfInfoZip) {
    ASSERT_TRUE(ToolExists("zip")) << "zip is missing: scripts/bootstrap installs it";
    // Stored without compression, 200000 bytes fill three parts of 64 KiB, 196608 bytes together,
    // and run over into a fourth. The parts are then z01, z02, z03 and, as the last one, the .zip
    // file.
    Bytes noise(200000);
    std::uint32_t state = 1;
    for (auto& b : noise) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte, since the low bits of a generator of this kind repeat after a few
        // steps. The fixed start value makes the same bytes on each run.
        b = std::uint8_t(state >> 24);
    }
    WriteFile(scratch_ / "noise.bin", noise);
    ASSERT_EQ(std::system(("cd " + Quoted(scratch_.Path()) +
                           " && zip -q -0 -s 64k parts.zip noise.bin >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(std::filesystem::exists(scratch_.Path() / "parts.z03"));
    const ToolRun last = InvokeOn("t", scratch_ / "parts.zip");
    EXPECT_EQ(last.ExitCode, 1) << last.Output;
    EXPECT_TRUE(Contains(last.Output, "split archive: part 4 of a set, not supported"))
        << last.Output;
    const ToolRun first = InvokeOn("l", scratch_ / "parts.z01");
    EXPECT_EQ(first.ExitCode, 1) << first.Output;
    EXPECT_TRUE(Contains(first.Output, "split archive: part 1 of a set, not supported"))
        << first.Output;
}

TEST_F(Ziptool, ExactTimesAreListedAndGivenToTheFiles) {
    // The variable is set in the test's own process and passed on to ziptool through the shell.
    // With UTC as local time, the listed times can be compared with the stored ones as they stand.
    ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
    Bytes stamp;
    // The extended timestamp field: id, a length of 5, a flag byte of 1 for "modification time
    // present", and the time in seconds since 1970. The odd second is on purpose, as an MS-DOS
    // time counts in steps of two and could not hold it.
    ziptest::Put16(stamp, 0x5455);
    ziptest::Put16(stamp, 5);
    stamp.push_back(1);
    ziptest::Put32(stamp, 1600000001); // 2020-09-13 12:26:41 UTC
    // NTFS times count steps of 100 nanoseconds from 1601, and 11644473600 seconds lie between
    // that year and 1970. The 1234567 steps added are 0.1234567 seconds, which is the 123456700
    // nanoseconds checked at the end.
    const std::uint64_t ntfsTicks = (1500000000ull + 11644473600ull) * 10000000ull + 1234567;
    Bytes ntfs;
    ziptest::Put16(ntfs, 0x000a);
    // 32 bytes follow: 4 reserved, 2 for the attribute's tag, 2 for its size and 24 for three
    // times of 8 bytes each. All three get the same value, so their order does not matter here.
    ziptest::Put16(ntfs, 32);
    ziptest::Put32(ntfs, 0);
    ziptest::Put16(ntfs, 1);
    ziptest::Put16(ntfs, 24);
    for (int i = 0; i < 3; ++i)
        ziptest::Put64(ntfs, ntfsTicks);
    ziptest::ZipWriter writer;
    ziptest::ZipEntry& unixEntry = writer.Add("unix.txt", "u");
    unixEntry.LocalExtra = unixEntry.CentralExtra = stamp;
    ziptest::ZipEntry& windowsEntry = writer.Add("windows.txt", "w");
    windowsEntry.LocalExtra = windowsEntry.CentralExtra = ntfs;
    writer.Add("dos.txt", "d"); // 2020-06-15 13:45:30, local time
    WriteFile(scratch_ / "times.zip", writer.Build());
    const ToolRun listed = InvokeOn("l", scratch_ / "times.zip");
    const ToolRun extracted = InvokeOn("x", scratch_ / "times.zip");
    // Comes before the checks, because a failing ASSERT leaves the test at once and would
    // otherwise leave the time zone set for the tests that follow.
    unsetenv("TZ");
    EXPECT_TRUE(Contains(listed.Output, "2020-09-13 12:26:41  unix.txt")) << listed.Output;
    EXPECT_TRUE(Contains(listed.Output, "2017-07-14 02:40:00  windows.txt")) << listed.Output;
    EXPECT_TRUE(Contains(listed.Output, "2020-06-15 13:45:30  dos.txt")) << listed.Output;
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
    struct stat info;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    ASSERT_EQ(stat((out / "unix.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000001);
    ASSERT_EQ(stat((out / "windows.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456700);
}

// The last-write time of path, or {-1, 0} when it cannot be read.
timespec LastWriteOf(const std::filesystem::path& path) {
    struct stat info;
    // -1 differs from every time the tests expect and lies before any time of extraction, so a
    // missing file fails the comparison without a check of its own.
    if (stat(path.c_str(), &info) != 0) return timespec{-1, 0};
    return info.st_mtim;
}

// 7-Zip keeps the exact time (NTFS field) in the directory record only, with
// an MS-DOS time beside it that says 1980 for an older file; a folder's time
// holds only once its files are written.
TEST_F(Ziptool, SevenZipsDirectoryTimesReachFilesAndFolders) {
    ASSERT_TRUE(ToolExists("7zz")) << "7zz is missing: scripts/bootstrap installs it";
    const std::filesystem::path in = scratch_.Path() / "in";
    std::filesystem::create_directories(in / "dossier");
    WriteFile(in / "ete.txt", Bytes{'e'});
    WriteFile(in / "ancien.txt", Bytes{'a'});
    WriteFile(in / "dossier" / "dedans.txt", Bytes{'d'});
    // The folder is touched after its file was written, since making a file in a folder renews the
    // folder's time. The times are given in UTC, so they do not depend on the time zone of the
    // machine.
    ASSERT_EQ(std::system(("cd " + Quoted(in) +
                           " && touch -d '2023-07-14 14:30:17.5 UTC' ete.txt"
                           " && touch -d '1975-05-01 12:00:00 UTC' ancien.txt"
                           " && touch -d '2001-02-03 04:05:06 UTC' dossier"
                           " && 7zz a -tzip ../sept.zip ete.txt ancien.txt dossier >/dev/null 2>&1")
                              .c_str()),
              0);
    // Set only now, after the archive is made, so it affects ziptool alone. In the cases below
    // Paris is two hours ahead of UTC in July 2023, but one hour in May 1975, when France had no
    // summer time, and one hour in February 2001.
    ASSERT_EQ(setenv("TZ", "Europe/Paris", 1), 0);
    const ToolRun listed = InvokeOn("l", scratch_ / "sept.zip");
    const ToolRun extracted = InvokeOn("x", scratch_ / "sept.zip");
    unsetenv("TZ");
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Output;
    EXPECT_TRUE(Contains(extracted.Output, "All 4 entries are fine")) << extracted.Output;
    EXPECT_FALSE(Contains(extracted.Output, "warning")) << extracted.Output;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    struct Case {
        const char* name;
        const char* listedAs; // local time in Paris, as l shows it
        std::int64_t seconds;
        long nanoseconds;
    } cases[] = {
        {"ete.txt", "2023-07-14 16:30:17  ete.txt", UtcSeconds(2023, 7, 14, 14, 30, 17), 500000000},
        {"ancien.txt", "1975-05-01 13:00:00  ancien.txt", UtcSeconds(1975, 5, 1, 12, 0, 0), 0},
        {"dossier", "2001-02-03 05:05:06  dossier\\", UtcSeconds(2001, 2, 3, 4, 5, 6), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Contains(listed.Output, c.listedAs)) << listed.Output;
        // For "dossier" this also checks the order of work in x: had the folder's time been set
        // before dedans.txt was written into it, it would now show the time of the extraction.
        const timespec written = LastWriteOf(out / c.name);
        EXPECT_EQ(written.tv_sec, c.seconds);
        EXPECT_EQ(written.tv_nsec, c.nanoseconds);
    }
}

// MS-DOS times read in Paris: the half hour that the clock skips on the
// morning summer time starts is the time it shows after the jump, for a
// file as for a folder; a date that does not exist is a warning, no failure.
TEST_F(Ziptool, TimesTheClockSkipsAndDatesTheCalendarLacks) {
    ziptest::ZipWriter writer;
    // On 28 March 2021 the clock in Paris went from 02:00 to 03:00, so 02:30 did not exist; it is
    // taken as 03:30 summer time, which is 01:30 UTC. The day before, 02:30 was ordinary winter
    // time and also 01:30 UTC. The folder stands before its file in the archive, so its time must
    // survive the writing of that file.
    struct Case {
        const char* name;
        std::uint32_t dosTime;
        std::int64_t seconds; // -1: the time of the extraction, and a warning
    } cases[] = {
        {"saut.txt", ziptest::DosDateTime(2021, 3, 28, 2, 30, 0),
         UtcSeconds(2021, 3, 28, 1, 30, 0)}, // 03:30 summer time
        {"veille.txt", ziptest::DosDateTime(2021, 3, 27, 2, 30, 0),
         UtcSeconds(2021, 3, 27, 1, 30, 0)},
        {"dossier/", ziptest::DosDateTime(2021, 3, 28, 2, 30, 0),
         UtcSeconds(2021, 3, 28, 1, 30, 0)},
        {"dossier/dedans.txt", ziptest::DosDateTime(2019, 5, 6, 7, 8, 10),
         UtcSeconds(2019, 5, 6, 5, 8, 10)},
        {"fevrier.txt", ziptest::DosDateTime(2021, 2, 30, 10, 0, 0), -1},
    };
    for (const Case& c : cases) {
        // The name also serves as the file's text, so no two files have the same contents.
        const std::string name = c.name;
        // A folder entry holds no data.
        writer.Add(name, name.back() == '/' ? std::string() : name).DosTime = c.dosTime;
    }
    WriteFile(scratch_ / "heures.zip", writer.Build());
    const std::int64_t before = std::time(nullptr) - 2; // file times lag by a tick
    ASSERT_EQ(setenv("TZ", "Europe/Paris", 1), 0);
    const ToolRun run = InvokeOn("x", scratch_ / "heures.zip");
    unsetenv("TZ");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "All 5 entries are fine")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "extracted  fevrier.txt (warning: its stored time, "
                                     "2021-02-30 10:00:00, cannot be set)\n"))
        << run.Output;
    // The newline right after the name shows that the skipped half hour is settled without a
    // warning, unlike the 30th of February.
    EXPECT_TRUE(Contains(run.Output, "extracted  saut.txt\n")) << run.Output;
    const std::filesystem::path out = scratch_.Path() / "work" / "out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const timespec written = LastWriteOf(out / c.name);
        // A file whose stored date does not exist keeps the time at which it was written, so it
        // can only be compared with the clock read before the run.
        if (c.seconds >= 0)
            EXPECT_EQ(written.tv_sec, c.seconds);
        else
            EXPECT_GE(written.tv_sec, before);
    }
}

} // namespace
