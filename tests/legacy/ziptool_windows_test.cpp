// Names, passwords and times on Windows itself (under Wine): the library
// with UTF-8 paths creates files under their Unicode names through the wide
// API, and ziptool.exe, run as a whole process, lists, tests and extracts an
// archive with a DOS name and encrypted entries. The files are checked with
// the wide API, as Windows Explorer would see them. UseUtf8Paths holds for
// the whole process, hence a program of its own.
#include "EntryInfo.h"
#include "TempFolder.h"
#include "ToolRun.h"
#include "TqUnzip.h"
#include "ZipCryptoWriter.h"
#include "ZipWriter.h"
#include "platform.h"
#include "unzip.h"
#include "zipcrypto.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace toolrun;
using namespace ziptest;

namespace {

// "RÉSUMÉ.TXT" as DOS wrote it in code page 850.
const std::string DosResume = "R\x90SUM\x90.TXT";
const std::wstring WideResume = L"R\u00C9SUM\u00C9.TXT";

std::wstring Wide(const std::filesystem::path& path) {
    return path.wstring();
}

bool WideFileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WideFileText(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

std::int64_t LastWriteTicks(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

std::string Utf8(const std::filesystem::path& path) {
    std::string text = path.u8string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// The NTFS extra field (0x000a) with the three times set to ticks.
Bytes NtfsField(std::int64_t ticks) {
    Bytes field;
    Put16(field, 0x000a);
    Put16(field, 32);
    Put32(field, 0); // reserved
    Put16(field, 1); // tag 1: the three times
    Put16(field, 24);
    for (int i = 0; i < 3; ++i)
        Put64(field, static_cast<std::uint64_t>(ticks));
    return field;
}

// An archive with a DOS name, an encrypted entry and one with an NTFS time.
constexpr std::int64_t NtfsTicks = 132000000001234567;
Bytes TestArchive() {
    ZipWriter writer;
    writer.Add(DosResume, "cv");
    EncryptEntry(writer.Add("secret.txt", "hidden text"), "mot de passe");
    ZipEntry& timed = writer.Add("sub/\xC3\xA9t\xC3\xA9.txt", "summer");
    timed.Flags = Utf8NameFlag;
    timed.LocalExtra = NtfsField(NtfsTicks);
    return writer.Build();
}

std::string DecodedIn850(const DirectoryCursor& cursor) {
    return DecodedEntryName(cursor, 850);
}

TEST(Utf8PathsOnWindows, FilesGetTheirUnicodeNamesAndExactTimes) {
    TempFolder temp;
    WriteFileBytes(temp / "archive.zip", TestArchive());
    UseUtf8Paths();
    UseExactTimes();
    UseEntryPassword("mot de passe");
    const std::string destination = Utf8(temp.Root() / "out") + "\\";
    EXPECT_EQ(ExtractArchiveToFolder(Utf8(temp.Root() / "archive.zip"), destination,
                                     EntryObserver(), &DecodedIn850),
              0);
    ForgetEntryPassword();
    const std::wstring out = Wide(temp.Root() / "out") + L"\\";
    EXPECT_EQ(WideFileText(out + WideResume), "cv");
    EXPECT_EQ(WideFileText(out + L"secret.txt"), "hidden text");
    EXPECT_EQ(WideFileText(out + L"sub\\\u00E9t\u00E9.txt"), "summer");
    EXPECT_EQ(LastWriteTicks(out + L"sub\\\u00E9t\u00E9.txt"), NtfsTicks);
    // Not under the bytes as stored, read in the ANSI code page.
    EXPECT_FALSE(WideFileExists(out + L"R\u0090SUM\u0090.TXT"));
}

// Runs ziptool.exe with the arguments (UTF-16) in folder; its output and
// exit code.
ToolRun RunZiptool(const std::wstring& arguments, const std::filesystem::path& folder) {
    return RunBuiltProgram(ZIPTOOL_EXE, arguments, folder);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ZiptoolOnWindows, NamesAndPasswords) {
    TempFolder temp;
    WriteFileBytes(temp / "archive.zip", TestArchive());
    const std::filesystem::path work = temp.Root();
    struct Case {
        const wchar_t* arguments;
        long exitCode;
        const char* says; // UTF-8, as ziptool writes into a pipe
    } cases[] = {
        {L"l archive.zip", 0, "R\xC3\x89SUM\xC3\x89.TXT"},
        {L"-O 437 l archive.zip", 0, "R\xC3\x89SUM\xC3\x89.TXT"},
        {L"t -p \"mot de passe\" archive.zip", 0, "All 3 entries are fine"},
        {L"t -p faux archive.zip", 1, "FAILED  secret.txt: wrong password"},
        {L"t archive.zip", 1, "FAILED  secret.txt: the entry is encrypted: give its password"},
        {L"x -p \"mot de passe\" archive.zip out", 0, "All 3 entries are fine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.arguments).u8string());
        const ToolRun run = RunZiptool(c.arguments, work);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Output;
        EXPECT_TRUE(Contains(run.Output, c.says)) << run.Output;
        EXPECT_FALSE(Contains(run.Output, "mot de passe")) << run.Output;
    }
    const std::wstring out = Wide(work / "out") + L"\\";
    EXPECT_EQ(WideFileText(out + WideResume), "cv");
    EXPECT_EQ(WideFileText(out + L"secret.txt"), "hidden text");
    EXPECT_EQ(LastWriteTicks(out + L"sub\\\u00E9t\u00E9.txt"), NtfsTicks);
}

std::int64_t UtcTicks(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME utc = {};
    utc.wYear = static_cast<WORD>(year);
    utc.wMonth = static_cast<WORD>(month);
    utc.wDay = static_cast<WORD>(day);
    utc.wHour = static_cast<WORD>(hour);
    utc.wMinute = static_cast<WORD>(minute);
    utc.wSecond = static_cast<WORD>(second);
    FILETIME time;
    SystemTimeToFileTime(&utc, &time);
    return (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// ziptool.exe x in Paris (brevalis_test_time_zone). The exact times sit in
// the directory records only, as 7-Zip writes them (the native test makes
// its archive with 7-Zip itself, which cannot run inside this program's
// Wine); the MS-DOS times beside them are 7-Zip's too. A folder gets its
// time after its files; an MS-DOS time that the clock skips is the time it
// shows after the jump; a date that does not exist is a warning.
TEST(ZiptoolOnWindows, TimesOfDirectoryRecordsAndOfTheClock) {
    TempFolder temp;
    struct Case {
        const char* name;
        std::uint32_t dosTime;
        std::int64_t exactTicks; // in the directory record; 0: none
        std::int64_t expected;   // 0: the time of the extraction, and a warning
    } cases[] = {
        {"ete.txt", DosDateTime(2023, 7, 14, 14, 30, 18),
         UtcTicks(2023, 7, 14, 14, 30, 17) + 5000000, UtcTicks(2023, 7, 14, 14, 30, 17) + 5000000},
        {"ancien.txt", DosDateTime(1980, 1, 1, 0, 0, 0), UtcTicks(1975, 5, 1, 12, 0, 0),
         UtcTicks(1975, 5, 1, 12, 0, 0)},
        {"dossier/", DosDateTime(2001, 2, 3, 4, 5, 6), UtcTicks(2001, 2, 3, 4, 5, 6),
         UtcTicks(2001, 2, 3, 4, 5, 6)},
        {"dossier/dedans.txt", DosDateTime(2019, 5, 6, 7, 8, 10), 0,
         UtcTicks(2019, 5, 6, 5, 8, 10)},
        {"saut.txt", DosDateTime(2021, 3, 28, 2, 30, 0), 0, UtcTicks(2021, 3, 28, 1, 30, 0)},
        {"heure/", DosDateTime(2021, 3, 28, 2, 30, 0), 0, UtcTicks(2021, 3, 28, 1, 30, 0)},
        {"heure/x.txt", DosDateTime(2021, 3, 27, 2, 30, 0), 0, UtcTicks(2021, 3, 27, 1, 30, 0)},
        {"fevrier.txt", DosDateTime(2021, 2, 30, 10, 0, 0), 0, 0},
    };
    ZipWriter writer;
    for (const Case& c : cases) {
        const std::string name = c.name;
        // A folder entry holds no data.
        ZipEntry& entry = writer.Add(name, name.back() == '/' ? std::string() : name);
        entry.DosTime = c.dosTime;
        if (c.exactTicks != 0) entry.CentralExtra = NtfsField(c.exactTicks);
    }
    WriteFileBytes(temp / "heures.zip", writer.Build());
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::int64_t before =
        ((static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
        2 * 10000000; // file times lag the clock by a timer tick
    const ToolRun run = RunZiptool(L"x heures.zip out", temp.Root());
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "All 8 entries are fine")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "extracted  fevrier.txt (warning: its stored time, "
                                     "2021-02-30 10:00:00, cannot be set)"))
        << run.Output;
    const std::filesystem::path out = temp.Root() / "out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t written = LastWriteTicks(Wide(out / c.name));
        if (c.expected != 0)
            EXPECT_EQ(written, c.expected);
        else
            EXPECT_GE(written, before);
    }
}

// -p is read from the wide command line, whatever the ANSI code page holds,
// and each entry takes it in its writer's form: 850 bytes for DOS ("cl" 0x82),
// 1252 with -O 1252 (0xE9), UTF-8 with flag bit 11. The prompt reads the
// console wide as well, but a test cannot give ziptool.exe a console under
// Wine: its input here is NUL, and no password is asked (the last case).
TEST(ZiptoolOnWindows, PasswordsAreTextInEachWritersForm) {
    TempFolder temp;
    ZipWriter writer;
    EncryptEntry(writer.Add("dos.txt", "from DOS"), "cl\x82");
    EncryptEntry(writer.Add("ansi.txt", "from Windows"), "cl\xE9");
    ZipEntry& flagged = writer.Add("flagged.txt", "UTF-8 flag");
    flagged.Flags = Utf8NameFlag;
    EncryptEntry(flagged, "cl\xC3\xA9");
    WriteFileBytes(temp / "forms.zip", writer.Build());
    ZipWriter greek;
    ZipEntry& pi = greek.Add("pi.txt", "3.14159");
    pi.Flags = Utf8NameFlag;
    EncryptEntry(pi, "\xCF\x80"); // U+03C0, in no ANSI code page of Western Europe
    WriteFileBytes(temp / "greek.zip", greek.Build());
    struct Case {
        const wchar_t* arguments;
        long exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {L"t -p cl\u00E9 forms.zip",
         1,
         {"OK      dos.txt", "FAILED  ansi.txt", "OK      flagged.txt", "1 of 3 entries failed"}},
        {L"-O 1252 t -p cl\u00E9 forms.zip",
         1,
         {"FAILED  dos.txt", "OK      ansi.txt", "OK      flagged.txt", "1 of 3 entries failed"}},
        {L"x -p \u03C0 greek.zip out", 0, {"extracted  pi.txt", "The 1 entry is fine"}},
        {L"t greek.zip", 1, {"FAILED  pi.txt: the entry is encrypted: give its password with -p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.arguments).u8string());
        const ToolRun run = RunZiptool(c.arguments, temp.Root());
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Output;
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(run.Output, part)) << part << "\n" << run.Output;
    }
    EXPECT_EQ(WideFileText(Wide(temp.Root() / "out") + L"\\pi.txt"), "3.14159");
}

// Output paths are measured in UTF-16 units of the whole path, the same way
// by t (for the path x would write into the current folder) and by x.
TEST(ZiptoolOnWindows, OutputPathsAreCountedInUtf16Units) {
    TempFolder temp;
    const std::wstring base = Wide(temp.Root()) + L"\\";
    const std::wstring file = L"0123456789abcdefghij.txt";
    const std::size_t fixed = base.size() + 100 + 1 + 1 + file.size();
    ASSERT_LT(fixed, 250u) << "the temporary folder's path is too long for this test";
    const std::size_t room = 259 - fixed;
    struct Case {
        const char* label;
        std::wstring second; // the second folder's name
        std::size_t units;   // of the whole output path
    } cases[] = {
        {"259 units", std::wstring(room, L'\u00E9'), 259},
        {"260 units", std::wstring(room + 1, L'\u00E9'), 260},
        {"259 characters, one beyond U+FFFF", std::wstring(room - 1, L'\u00E9') + L"\U0001F600",
         260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring name = std::wstring(100, L'\u00E9') + L"\\" + c.second + L"\\" + file;
        const std::string utf8 = std::filesystem::path(name).u8string();
        std::string stored = utf8;
        for (char& ch : stored)
            if (ch == '\\') ch = '/';
        ZipWriter writer;
        writer.Add(stored, "long").Flags = Utf8NameFlag;
        WriteFileBytes(temp / "long.zip", writer.Build());
        const bool fits = c.units <= 259;
        const std::string skipped = ": the output path would be too long (" +
                                    std::to_string(c.units) + " UTF-16 units, Windows takes 259)";
        const ToolRun tested = RunZiptool(L"t long.zip", temp.Root());
        EXPECT_EQ(tested.ExitCode, fits ? 0 : 1) << tested.Output;
        EXPECT_TRUE(Contains(tested.Output, fits ? "OK      " + utf8 : "SKIPPED " + utf8 + skipped))
            << tested.Output;
        const ToolRun extracted = RunZiptool(L"x long.zip", temp.Root());
        EXPECT_EQ(extracted.ExitCode, fits ? 0 : 1) << extracted.Output;
        EXPECT_TRUE(Contains(extracted.Output,
                             fits ? "extracted  " + utf8 : "SKIPPED    " + utf8 + skipped))
            << extracted.Output;
        EXPECT_EQ(WideFileText(base + name), fits ? "long" : "<missing>");
    }
}

} // namespace
