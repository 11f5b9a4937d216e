// "ziptool t" and "ziptool x" on archives made by hand that a reader must
// not believe, or must read as other readers do (UntrustedArchives.h): what
// each command says, its exit code, and what x leaves in its folder, with
// the times of the Unix fields. ziptool runs as a whole process, natively
// and under Wine.
#include "TempFolder.h"
#include "ToolRun.h"
#include "UntrustedArchives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace toolrun;
using namespace ziptest;

namespace {

namespace fs = std::filesystem;

// Runs ziptool with the arguments in folder; its output (lines ending in
// '\n' alone, where the C runtime's text mode writes "\r\n") and exit code.
ToolRun RunZiptoolIn(const std::string& arguments, const fs::path& folder) {
#ifdef _WIN32
    // The arguments are taken as UTF-8 and widened to UTF-16 for the Windows command line.
    ToolRun run = RunBuiltProgram(ZIPTOOL_PATH, fs::u8path(arguments).wstring(), folder);
    // std::remove only moves the kept characters forward; erase then cuts off the rest. The
    // expected texts span lines joined by '\n' alone, so a '\r' left in would break those matches.
    run.Output.erase(std::remove(run.Output.begin(), run.Output.end(), '\r'), run.Output.end());
    return run;
#else
    // The shell enters folder first, so that the bare archive and output names of the cases
    // resolve there, and && keeps ziptool from running elsewhere when cd fails. The arguments stay
    // unquoted for the shell to split, so names in them must hold no blanks or shell characters.
    // 2>&1 puts error messages into the same output.
    return RunCommand("cd '" + folder.string() + "' && '" + ZIPTOOL_PATH + "' " + arguments +
                      " 2>&1");
#endif
}

bool Says(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every file and folder below folder, relative to it, '/'-joined; none when
// x made no folder.
std::set<std::string> TreeOf(const fs::path& folder) {
    std::set<std::string> found;
    // Iterating a folder that does not exist would throw; the empty set lets such a case compare
    // equal to an empty tree.
    if (!fs::exists(folder)) return found;
    // Folders are listed as well as files: one file dir/file.txt gives both "dir" and
    // "dir/file.txt". The generic form keeps '/' on Windows too, so one expected tree serves both
    // platforms.
    for (const auto& item : fs::recursive_directory_iterator(folder))
        found.insert(fs::relative(item.path(), folder).generic_u8string());
    return found;
}

// The file's last-write time in seconds since 1970 UTC.
std::int64_t UnixSecondsOf(const fs::path& path) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    // A FILETIME counts 100 ns ticks from 1601, so 10000000 make a second, and 11644473600 seconds
    // lie between 1601 and 1970: 116444736000000000 ticks give 0. The subtraction is signed, so a
    // time before 1970 comes out negative.
    return static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return -1;
    return status.st_mtime;
#endif
}

TEST(ZiptoolOnUntrustedArchives, SaysWhatIsWrongAndExtractsOnlyWhatHoldsUp) {
    // testSays and extractSays are fragments looked for anywhere in the output, while tree must
    // match exactly.
    struct Case {
        const char* what;
        Bytes bytes;
        // Goes before the command letter and so needs its own trailing blank: "-p secret " makes
        // "-p secret t case8.zip".
        std::string options;
        long exitCode; // of t and x alike
        std::string testSays;
        std::string extractSays;
        // An empty set accepts both a missing folder and an empty one.
        std::set<std::string> tree; // what x leaves in its folder
    };
    // Shared by both commands in the first two cases, where x must leave nothing at all. In the
    // later cases with a damaged entry, the sound entries beside it are still extracted.
    const std::string overlap =
        "entries overlap: the same bytes of the archive under several names";
    // The position of a case numbers its archive and output folder, and the checks after the loop
    // name out10 and out11. A case inserted before those two shifts them, so add new ones at the
    // end or adjust the numbers.
    const Case cases[] = {
        {"a record pointing at another entry's bytes",
         untrusted::MisdirectedRecord(),
         "",
         1,
         overlap,
         overlap,
         {}},
        {"a record copied under another name",
         untrusted::RecordCopiedUnderAnotherName(),
         "",
         1,
         overlap,
         overlap,
         {}},
        {"a local extra field that reaches the next entry's bytes",
         untrusted::DataPushedIntoTheNextSpan(),
         "",
         1,
         "FAILED  first.txt: its local header puts its data among another entry's bytes: "
         "damaged\nOK      second.txt\n",
         "1 of 2 entries failed",
         {"second.txt"}},
        {"the same, its directory not in the order of the file",
         untrusted::DataPushedIntoTheNextSpan(true),
         "",
         1,
         "OK      second.txt\nFAILED  first.txt: its local header puts its data among another "
         "entry's bytes: damaged\n",
         "1 of 2 entries failed",
         {"second.txt"}},
        {"records disagreeing with their entries",
         untrusted::RecordsDisagreeingWithTheirEntries(),
         "",
         1,
         "FAILED  other.txt: its local header names another file: damaged\n"
         "FAILED  crc.txt: the data do not have the CRC-32 or sizes of the directory: damaged\n",
         "2 of 3 entries failed",
         {"good.txt"}},
        {"a stub in front and bytes behind",
         untrusted::StubAndTrailingBytes(),
         "",
         0,
         "OK      a.txt\n",
         "extracted  a.txt\n",
         {"a.txt"}},
        {"folders by their attributes",
         untrusted::FoldersByAttribute(),
         "",
         1,
         "OK      dir\\ (folder)\nOK      dir\\file.txt\nFAILED  full\\: a folder entry with data",
         "folder     dir\\\nextracted  dir\\file.txt\n",
         {"dir", "dir/file.txt"}},
        {"strong encryption, with a password",
         untrusted::StrongEncryption(),
         "-p secret ",
         1,
         "secret.txt: PKWARE strong encryption: not supported",
         "secret.txt: PKWARE strong encryption: not supported",
         {}},
        {"strong encryption, without a password",
         untrusted::StrongEncryption(),
         "",
         1,
         "secret.txt: PKWARE strong encryption: not supported",
         "secret.txt: PKWARE strong encryption: not supported",
         {}},
        {"sizes only in the directory",
         untrusted::SizesOnlyInTheDirectory(),
         "",
         0,
         "OK      stream.txt\n",
         "extracted  stream.txt\n",
         {"stream.txt"}},
        {"Unix times",
         untrusted::UnixTimes(),
         "",
         0,
         "All 2 entries are fine",
         "All 2 entries are fine",
         {"old-unix.txt", "pkware-unix.txt"}},
        {"a count the directory cannot hold",
         untrusted::ImpossibleCount(),
         "",
         1,
         "directory damaged after 0 entries",
         "directory damaged after 0 entries",
         {}},
        {"a control character in a name",
         untrusted::ControlCharacterInAName(),
         "",
         0,
         "The 1 entry is fine",
         "extracted  a_b.txt (named ",
         {"a_b.txt"}},
        {"an entry without a name",
         untrusted::EmptyName(),
         "",
         1,
         "FAILED  : the entry has no name: damaged",
         "extracted  b.txt",
         {"b.txt"}},
    };
    // Must outlive the loop: the last checks read files that x left in it.
    TempFolder temp;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // n grows before its first use, so the first case gets case1.zip and out1. A folder for
        // each case keeps one extraction from showing up in the tree of another.
        const std::string archive = "case" + std::to_string(++n) + ".zip";
        const std::string out = "out" + std::to_string(n);
        WriteFileBytes(temp / archive, c.bytes);
        const ToolRun tested = RunZiptoolIn(c.options + "t " + archive, temp.Root());
        // EXPECT rather than ASSERT, so a failing case still runs x and the cases after it; the
        // output is printed with the failure.
        EXPECT_EQ(tested.ExitCode, c.exitCode) << tested.Output;
        EXPECT_TRUE(Says(tested.Output, c.testSays)) << tested.Output;
        const ToolRun extracted = RunZiptoolIn(c.options + "x " + archive + " " + out, temp.Root());
        EXPECT_EQ(extracted.ExitCode, c.exitCode) << extracted.Output;
        EXPECT_TRUE(Says(extracted.Output, c.extractSays)) << extracted.Output;
        // Compares the whole tree, so a file left behind by a failed entry is caught even when the
        // message and exit code are right.
        EXPECT_EQ(TreeOf(temp / out), c.tree);
    }
    // out10 belongs to the case with sizes only in the directory. Its tree shows just that the
    // file exists; this shows that its data came out whole.
    EXPECT_EQ(ReadFileBytes(temp / "out10" / "stream.txt"),
              ToBytes("streamed without knowing its size"));
    // out11 belongs to the case of the Unix times, compared to the second.
    EXPECT_EQ(UnixSecondsOf(temp / "out11" / "old-unix.txt"), untrusted::OldUnixSeconds);
    EXPECT_EQ(UnixSecondsOf(temp / "out11" / "pkware-unix.txt"), untrusted::PkwareUnixSeconds);
}

} // namespace
