// ziptool: lists, tests and extracts ZIP archives with the installer's own
// library, so that archives can be checked by hand and the library measured
// against other programs as a whole process.
//
//   ziptool l ARCHIVE         one line per entry: size, method, packed size,
//                             CRC-32, date and time, name
//   ziptool t ARCHIVE         decodes every entry as x would extract it into
//                             the current folder, with the same checks, and
//                             writes nothing
//   ziptool x ARCHIVE [DIR]   extracts into DIR (default: the current folder)
//                             through the installer's folder extraction
//   ziptool --version         prints the project's version
//   ziptool --help            prints the usage on standard output
// Options, before or after the command:
//   -p PASSWORD   the password of encrypted entries; without it ziptool asks
//                 on the terminal (without echo) when the archive has some
//   -O CP         the code page of names stored without UTF-8 (default 850),
//                 or UTF-8 to read every name that is valid UTF-8 as UTF-8
//
// Names are shown and files made in Unicode: UTF-8 names (by flag, by the
// Unicode Path field, or made on Unix or OS X) as they are, others read in
// the code page (DecodeEntryName); natively in UTF-8, on Windows through the wide file
// API, on a console as the console shows them and, redirected, in UTF-8.
// Times are local, to the second: the exact time of the NTFS or extended
// timestamp extra field where there is one, else the MS-DOS time. x gives a
// file the exact time of its directory record, else that of its local
// header, else its MS-DOS time, and a folder its time once its files are in;
// a time that cannot be set is a warning on the entry's line.
//
// A password, given or typed, is text: on Windows read as UTF-16 (the wide
// command line, ReadConsoleW), natively as the UTF-8 bytes of the terminal.
// Piped input is never read for it. Each entry gets it in the form its writer
// made of it, by the rule of EntryPasswordIsUtf8: UTF-8, or the code page of
// -O (EncodeInCodePage).
//
// Output paths are measured as Windows measures them, in UTF-16 units of
// the whole path (at most 259), by t for the path x would write into the
// current folder as by x itself.
//
// Each command takes as an archive exactly what the installer does
// (IsArchiveFile: among others, a path of at most 259 characters that holds
// a '.'); anything else is refused with exit code 1.
// Exit code 0 when every entry was fine, 1 when an entry or the archive
// failed (a damaged directory too: "directory damaged after N entries"), 2
// for a wrong command line. Entry names never choose where a file goes
// outside DIR: the folder extraction skips absolute, drive, ".." and device
// names, and the test command writes nothing.
#include "EntryInfo.h"
#include "TqUnzip.h"
#include "ZipRead.h"
#include "packdefs.h"
#include "platform.h"
#include "unzip.h"
#include "zipcrypto.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#include <cwchar>
#else
#include <climits>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int ExitFine = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// OpenDirectory's answer for an empty archive: nothing to do, and fine.
constexpr int EmptyArchive = -100;

// The code page of names stored without UTF-8 (-O).
int nameCodePage = DefaultNameCodePage;

std::string EntryName(const DirectoryCursor& cursor) {
    return DecodedEntryName(cursor, nameCodePage);
}

// True for the characters Windows forbids in a file name besides the
// separators: ':*?"<>|' and the control characters 1 to 31.
bool IsForbiddenInNames(char c) {
    if (c >= 1 && c <= 31) return true;
    switch (c) {
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

// The name x writes: each character Windows forbids in a name becomes '_',
// on every system alike, so that "Le\xC3\xA7on 1 : les accents.txt" is a file
// and no stream. A drive ("C:") stays, so that the folder extraction still
// skips a name that would leave the folder; so do device names, which hold
// no such character.
std::string WritableName(std::string out) {
    const std::size_t drive = out.size() >= 2 && out[1] == ':' ? 2 : 0;
    for (std::size_t i = drive; i < out.size(); ++i)
        if (IsForbiddenInNames(out[i])) out[i] = '_';
    return out;
}

std::string ExtractedName(const DirectoryCursor& cursor) {
    return WritableName(EntryName(cursor));
}

// The name the reported entry has in the archive: the name it is written
// under, unless WritableName changed it (then that name holds a '_').
std::string ArchiveNameOf(const EntryReport& report) {
    const std::string& written = report.Item.Name;
    if (!report.Record || written.find('_') == std::string::npos) return written;
    std::string name = EntryName(*report.Record);
    // A folder by its attributes is written with the '\' its name lacks.
    if (!written.empty() && written.back() == '\\' && (name.empty() || name.back() != '\\'))
        name += '\\';
    return name;
}

// The note for a name x changed; empty for one it kept.
std::string ChangedNameNote(const EntryReport& report) {
    const std::string name = ArchiveNameOf(report);
    if (name == report.Item.Name) return std::string();
    return " (named " + name + " in the archive: ':*?\"<>|' and control characters become '_')";
}

// ---- Output ------------------------------------------------------------------

#ifdef _WIN32
std::wstring WideFromUtf8(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                            length);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

// A string of the ANSI code page (the command line, the system's paths) in
// UTF-8, which the library takes once UseUtf8Paths is on.
std::string Utf8FromAnsi(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) return std::string();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    return Utf8FromWide(wide.c_str(), length - 1);
}
#endif

// Writes UTF-8 text to stdout or stderr: on a Windows console in UTF-16, so
// that it shows every letter its font has; elsewhere the bytes as they are.
void Write(FILE* stream, const std::string& text) {
#ifdef _WIN32
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const std::wstring wide = WideFromUtf8(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
}

// printf into a string: most lines fit the first try.
std::string Format(const char* format, std::va_list arguments) {
    char line[512];
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    if (static_cast<std::size_t>(length) < sizeof line)
        return std::string(line, static_cast<std::size_t>(length));
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, arguments);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Write(stdout, Format(format, arguments));
    va_end(arguments);
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Complain(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Write(stderr, "ziptool: " + Format(format, arguments));
    va_end(arguments);
}

const char* MethodName(int method) {
    switch (method) {
    case 0:
        return "Stored";
    case 1:
        return "Shrunk";
    case 2:
        return "Reduced1";
    case 3:
        return "Reduced2";
    case 4:
        return "Reduced3";
    case 5:
        return "Reduced4";
    case 6:
        return "Imploded";
    case 8:
        return "Deflated";
    case 9:
        return "Deflate64";
    case 10:
    case 18:
        return "TERSE";
    case 12:
        return "BZip2";
    case 14:
        return "LZMA";
    case 19:
        return "LZ77";
    case 93:
        return "Zstd";
    case 95:
        return "XZ";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    case AesMethod:
        return "AES";
    default:
        return "Unknown";
    }
}

// A driver result in plain words; of an encrypted entry, a CRC or data
// failure may come of a wrong password that passed the header's check.
std::string Explain(int result, std::uint16_t flags, std::uint16_t method) {
    const bool encrypted = (flags & EncryptedEntryFlag) != 0;
    if (encrypted && result == uzCrcMismatch)
        return "the CRC-32 does not match: wrong password, or the data are damaged";
    if (encrypted && result == uzCorrupt)
        return "the compressed data are damaged, or the password is wrong";
    switch (result) {
    case uzOk:
        return "fine";
    case uzBusy:
        return "another extraction is running";
    case uzCrcMismatch:
        return "the CRC-32 does not match: the data are damaged";
    case uzOutputError:
        return "the output file cannot be written";
    case uzInputError:
        return "the archive cannot be read, or the entry's data end early";
    case uzCorrupt:
        return "the entry's header or compressed data are damaged";
    case uzAborted:
        return "aborted";
    case uzMethodUnsupported:
        return std::string("compression method ") + MethodName(method) + " (" +
               std::to_string(method) + "): not supported";
    case uzEncrypted:
        return "the entry is encrypted: give its password with -p";
    case uzTooLarge:
        return "the entry is too large for this extractor (2 GB or more)";
    case uzWrongPassword:
        return "wrong password";
    case uzAesEncrypted:
        return "encrypted with AES: not supported";
    case uzStrongEncrypted:
        return "PKWARE strong encryption: not supported";
    case uzNameMismatch:
        return "its local header names another file: damaged";
    case uzRecordMismatch:
        return "the data do not have the CRC-32 or sizes of the directory: damaged";
    case uzNameless:
        return "the entry has no name: damaged";
    case uzFolderWithData:
        return "a folder entry with data: damaged";
    case uzOutOfSpan:
        return "its local header puts its data among another entry's bytes: damaged";
    default:
        return "unknown result " + std::to_string(result);
    }
}

void SayDirectoryDamaged(std::uint64_t entries) {
    Say("directory damaged after %llu entries\n", static_cast<unsigned long long>(entries));
}

// The last line of t and x.
void SaySummary(int failed, int entries, bool damaged) {
    if (entries == 1 && failed == 1)
        Say("The 1 entry failed\n");
    else if (failed != 0)
        Say("%d of %d entries failed\n", failed, entries);
    else if (damaged)
        return;
    else if (entries == 1)
        Say("The 1 entry is fine\n");
    else
        Say("All %d entries are fine\n", entries);
}

void SayNotAnArchive(const std::string& archive, const char* why) {
    Complain("%s: not a readable ZIP archive (%s)\n", archive.c_str(), why);
}

// Why the installer's archive test refuses the path: its path rules first.
const char* WhyNotAnArchive(const std::string& archive) {
    switch (CheckArchivePath(archive.c_str())) {
    case ArchivePathRule::TooLong:
        return "the path is longer than 259 characters";
    case ArchivePathRule::HoldsNoPeriod:
        return "the path holds no '.'";
    case ArchivePathRule::Kept:
        break;
    }
    return "no ZIP signature, or no central directory";
}

// Opens the archive's directory; says why when it cannot. The three commands
// take as an archive exactly what the installer's folder extraction takes.
bool OpenDirectory(const std::string& archive, DirectoryCursor* cursor, int* first) {
    *cursor = DirectoryCursor{};
    *first = -1;
    if (CheckArchivePath(archive.c_str()) == ArchivePathRule::Kept &&
        IsEmptyArchive(archive.c_str())) {
        Say("empty archive: it lists no entries\n");
        *first = EmptyArchive;
        return false;
    }
    if (!IsArchiveFile(archive.c_str())) {
        SayNotAnArchive(archive, WhyNotAnArchive(archive));
        return false;
    }
    *first = ReadFirstEntry(archive.c_str(), cursor);
    if (*first < 0) {
        SayNotAnArchive(archive, "no central directory");
        return false;
    }
    if (*first == DirectoryDamaged) {
        SayDirectoryDamaged(0);
        return false;
    }
    if (*first == SplitArchive) {
        Say("split archive: part %lu of a set, not supported\n",
            static_cast<unsigned long>(cursor->Disk) + 1);
        return false;
    }
    return true;
}

// ---- Passwords ---------------------------------------------------------------

// The password as text (UTF-8), given with -p or typed; wiped on exit.
std::string passwordText;

// The local header offsets of the encrypted entries whose password is UTF-8.
std::vector<std::uint64_t> utf8PasswordEntries;

bool PasswordIsUtf8(std::int64_t headerOffset, std::uint16_t flags) {
    if (flags & Utf8NameFlag) return true;
    for (std::uint64_t offset : utf8PasswordEntries)
        if (offset == static_cast<std::uint64_t>(headerOffset)) return true;
    return false;
}

// Gives the library the password in both forms, and which entry takes which.
void UsePasswordText(const std::string& archive) {
    utf8PasswordEntries.clear();
    DirectoryCursor cursor{};
    for (int result = ReadFirstEntry(archive.c_str(), &cursor); result == 0;
         result = ReadNextEntry(&cursor)) {
        if ((cursor.Flags & EncryptedEntryFlag) && EntryPasswordIsUtf8(cursor, nameCodePage))
            utf8PasswordEntries.push_back(cursor.HeaderOffset);
    }
    CloseDirectory(&cursor);
    std::string codePageForm = EncodeInCodePage(passwordText, nameCodePage);
    UseEntryPasswordForms(passwordText.c_str(), codePageForm.c_str(), &PasswordIsUtf8);
    WipeSecret(&codePageForm[0], codePageForm.size());
}

// True when an entry of the archive is encrypted the traditional way.
bool HasEncryptedEntries(const std::string& archive) {
    DirectoryCursor cursor{};
    bool found = false;
    for (int result = ReadFirstEntry(archive.c_str(), &cursor); result == 0 && !found;
         result = ReadNextEntry(&cursor)) {
        found = (cursor.Flags & EncryptedEntryFlag) && cursor.Method != AesMethod &&
                !(cursor.Flags & StrongEncryptionFlag);
    }
    CloseDirectory(&cursor);
    return found;
}

// True when a password can be asked: the input is a terminal (a console).
bool CanAskPassword() {
#ifdef _WIN32
    DWORD mode = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    return input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Asks for the password on the terminal without showing it; false when the
// input is no terminal. The line goes into buffer in UTF-8, without its end.
bool AskPassword(char* buffer, std::size_t size) {
#ifdef _WIN32
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return false;
    SetConsoleMode(input, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    Write(stderr, "Password: ");
    // Wide, so that the text does not depend on the console's code page;
    // a third of the buffer, as each unit takes up to 3 bytes of UTF-8.
    wchar_t typed[MaxPasswordLength + 2];
    const DWORD room = static_cast<DWORD>(
        (size - 1) / 3 < MaxPasswordLength + 1 ? (size - 1) / 3 : MaxPasswordLength + 1);
    DWORD got = 0;
    const bool read = ReadConsoleW(input, typed, room, &got, nullptr) != 0;
    SetConsoleMode(input, mode);
    const int length = read && got > 0
                           ? WideCharToMultiByte(CP_UTF8, 0, typed, static_cast<int>(got), buffer,
                                                 static_cast<int>(size - 1), nullptr, nullptr)
                           : 0;
    buffer[length > 0 ? length : 0] = '\0';
    WipeSecret(typed, sizeof typed);
#else
    if (!CanAskPassword()) return false;
    // Echo goes off before the prompt shows, so that nothing typed in
    // answer to it is ever shown or thrown away.
    termios saved;
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    Write(stderr, "Password: ");
    const bool read = std::fgets(buffer, static_cast<int>(size), stdin) != nullptr;
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (!read) buffer[0] = '\0';
#endif
    buffer[std::strcspn(buffer, "\r\n")] = '\0';
#ifdef _WIN32
    Write(stderr, "\n");
#endif
    return true;
}

// Without -p, takes the password typed on the terminal when the archive has
// encrypted entries. The copy made on the way is wiped.
void AskPasswordWhenNeeded(const std::string& archive) {
    // Nobody to ask: the directory need not be walked for encrypted entries.
    if (!CanAskPassword() || !HasEncryptedEntries(archive)) return;
    char typed[3 * MaxPasswordLength + 2];
    if (AskPassword(typed, sizeof typed)) passwordText = typed;
    WipeSecret(typed, sizeof typed);
}

// The path made absolute: the driver changes the current folder while it
// makes folders, so a relative path would drift from one entry to the next.
std::string AbsolutePath(const std::string& given) {
#ifdef _WIN32
    const std::wstring wide = WideFromUtf8(given);
    wchar_t full[MAX_PATH + 1];
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH + 1, full, nullptr);
    return length > 0 && length <= MAX_PATH ? Utf8FromWide(full, static_cast<int>(length)) : given;
#else
    std::string path = given;
    if (path.empty() || path[0] != '/') {
        char current[PATH_MAX];
        // "." is the folder itself, so that its path is measured as Windows
        // would make it (GetFullPathNameW drops the ".").
        if (getcwd(current, sizeof current) != nullptr)
            path = path == "." ? std::string(current) : std::string(current) + "/" + path;
    }
    return path;
#endif
}

// ---- Times -------------------------------------------------------------------

// The time an entry's directory record gives.
struct StoredTime {
    bool Exact = false;            // an NTFS or extended timestamp field gives one
    std::int64_t Ticks = 0;        // that time, with Exact (a Windows file time)
    std::uint32_t DosDateTime = 0; // the MS-DOS time, local
};

StoredTime StoredTimeOf(const DirectoryCursor& cursor) {
    StoredTime time;
    time.Exact = ExactEntryTime(cursor, &time.Ticks);
    time.DosDateTime = cursor.DosDateTime;
    return time;
}

// The local date and time that l shows of an entry.
LocalDateTime ShownTime(const StoredTime& time) {
    LocalDateTime when{};
    if (!time.Exact || !LocalTimeOfExact(time.Ticks, &when))
        when = SplitDosDateTime(time.DosDateTime);
    return when;
}

std::string TimeText(const LocalDateTime& when) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.Year, when.Month,
                  when.Day, when.Hour, when.Minute, when.Second);
    return text;
}

// The note on the line of an entry whose time cannot be set; not a failure.
std::string TimeWarning(const StoredTime& time) {
    return " (warning: its stored time, " + TimeText(ShownTime(time)) + ", cannot be set)";
}

// Gives the file at path its entry's time; the note for its line. The
// driver reads only the local header, and 7-Zip keeps the exact time in the
// directory record alone: that one is set here, once the file is in place,
// over what the driver gave it.
std::string FileTimeNote(const std::string& path, const StoredTime& time) {
    const bool given =
        time.Exact ? SetNamedLastWriteTime(path.c_str(), time.Ticks) : Decoder.Stamped;
    return given ? std::string() : TimeWarning(time);
}

// The moment a folder entry stands for: its exact time, else its MS-DOS
// time read as local time.
bool FolderMoment(const StoredTime& time, std::int64_t* ticks) {
    if (time.Exact) {
        *ticks = time.Ticks;
        return true;
    }
    return ExactOfLocalTime(SplitDosDateTime(time.DosDateTime), ticks);
}

// A folder that x made for a folder entry, and its time.
struct MadeFolder {
    std::string Name;
    std::string Path; // without the last '\'
    std::int64_t Ticks;
};

// Gives a folder that x made its time at once, so that a time that cannot
// be set is said on its line; the note for that line. The files written
// into it later change its time: GiveFoldersTheirTimes sets it again at the
// end.
std::string FolderTimeNote(const std::string& name, const std::string& outputPath,
                           const StoredTime& time, std::vector<MadeFolder>& folders) {
    MadeFolder folder{name, outputPath, 0};
    if (!folder.Path.empty() && folder.Path.back() == '\\') folder.Path.pop_back();
    if (!FolderMoment(time, &folder.Ticks) ||
        !SetNamedLastWriteTime(folder.Path.c_str(), folder.Ticks)) {
        return TimeWarning(time);
    }
    folders.push_back(folder);
    return std::string();
}

// Setting a folder's time changes neither its parent's nor its files'
// times, so the order does not matter.
void GiveFoldersTheirTimes(const std::vector<MadeFolder>& folders) {
    for (const MadeFolder& folder : folders)
        if (!SetNamedLastWriteTime(folder.Path.c_str(), folder.Ticks))
            Say("warning    %s: its stored time cannot be set\n", folder.Name.c_str());
}

int List(const std::string& archive) {
    DirectoryCursor cursor;
    int result;
    if (!OpenDirectory(archive, &cursor, &result))
        return result == EmptyArchive ? ExitFine : ExitFailed;
    if (cursor.LeadingBytes != 0) {
        Say("%llu bytes before the archive: its offsets are read shifted by that much\n",
            static_cast<unsigned long long>(cursor.LeadingBytes));
    }
    Say("%10s  %-8s  %10s  %-8s  %-10s %-8s  %s\n", "Size", "Method", "Packed", "CRC-32", "Date",
        "Time", "Name");
    for (; result == 0; result = ReadNextEntry(&cursor)) {
        const LocalDateTime when = ShownTime(StoredTimeOf(cursor));
        Say("%10llu  %-8s  %10llu  %08lx  %04d-%02d-%02d %02d:%02d:%02d  %s%s\n",
            static_cast<unsigned long long>(cursor.Size), MethodName(cursor.Method),
            static_cast<unsigned long long>(cursor.PackedSize),
            static_cast<unsigned long>(cursor.Checksum), when.Year, when.Month, when.Day, when.Hour,
            when.Minute, when.Second, EntryName(cursor).c_str(),
            (cursor.Flags & EncryptedEntryFlag) ? " (encrypted)" : "");
    }
    CloseDirectory(&cursor);
    if (result == DirectoryDamaged) {
        SayDirectoryDamaged(cursor.EntriesRead);
        return ExitFailed;
    }
    return ExitFine;
}

// The destination as an absolute folder path ending with '\'.
std::string DestinationFolder(const std::string& given) {
    std::string folder = AbsolutePath(given);
    for (char& c : folder)
        if (c == '/') c = '\\';
    while (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    return folder + '\\';
}

// Why an output path that OutputPathFits refuses is refused, in the units
// Windows counts: UTF-16 units, one per character but two for a character
// beyond U+FFFF.
std::string TooLong(const std::string& outputPath) {
    return "the output path would be too long (" +
           std::to_string(PathLengthInCharacters(outputPath.c_str())) +
           " UTF-16 units, Windows takes 259)";
}

// False, with the command's exit code in *exitCode, when the archive has no
// entries to report (empty, not an archive, no directory, split): what it is
// has been said then.
bool HasEntriesToReport(const std::string& archive, int* exitCode) {
    DirectoryCursor cursor;
    int result;
    const bool entries = OpenDirectory(archive, &cursor, &result);
    CloseDirectory(&cursor);
    if (!entries) *exitCode = result == EmptyArchive ? ExitFine : ExitFailed;
    return entries;
}

// Says what ended the walk, for a report of the whole archive: true (and
// *damaged set) when the report was one.
bool SayArchiveReport(const EntryReport& report, const std::string& archive, bool* damaged) {
    if (report.Outcome == EntryOutcome::DirectoryDamaged) {
        SayDirectoryDamaged(static_cast<std::uint64_t>(report.Result));
    } else if (report.Outcome == EntryOutcome::NotAnArchive) {
        SayNotAnArchive(archive, WhyNotAnArchive(archive));
    } else if (report.Outcome == EntryOutcome::EntriesOverlap) {
        Say("entries overlap: the same bytes of the archive under several names (or in its "
            "directory); refused whole, nothing done\n");
    } else {
        return false;
    }
    *damaged = true;
    return true;
}

// Why the entry failed, with what its directory record says of its flags
// and method.
std::string WhyFailed(const EntryReport& report) {
    const DirectoryCursor* record = report.Record;
    return Explain(report.Result, record ? record->Flags : 0, record ? record->Method : 0);
}

// Why the entry was skipped.
std::string WhySkipped(const EntryReport& report) {
    if (report.Outcome == EntryOutcome::SkippedTooLong) return TooLong(report.OutputPath);
    if (report.Outcome == EntryOutcome::SkippedThroughLink)
        return "the path runs through a link to a folder";
    return EntryNameStaysInside(report.Item.Name) ? "the name is a device"
                                                  : "the name would leave the destination folder";
}

// The line of an entry that failed or was skipped, its label padded to the
// command's column; false, and nothing said, for any other outcome.
bool SayFailedOrSkipped(const EntryReport& report, const std::string& name,
                        std::size_t column) {
    std::string label;
    std::string why;
    if (report.Outcome == EntryOutcome::Failed) {
        label = "FAILED";
        why = WhyFailed(report);
    } else if (report.Outcome == EntryOutcome::SkippedUnsafe ||
               report.Outcome == EntryOutcome::SkippedTooLong ||
               report.Outcome == EntryOutcome::SkippedThroughLink) {
        label = "SKIPPED";
        why = WhySkipped(report);
    } else {
        return false;
    }
    label.resize(column, ' ');
    Say("%s%s: %s\n", label.c_str(), name.c_str(), why.c_str());
    return true;
}

// Tests every entry as x would extract it into the current folder, with the
// same checks (names, devices, path lengths, declared sizes, passwords,
// CRC-32), but writes nothing: the entries are decoded into a sink.
int Test(const std::string& archive) {
    int exitCode = ExitFine;
    if (!HasEntriesToReport(archive, &exitCode)) return exitCode;

    int failed = 0;
    int tested = 0;
    bool damaged = false;
    const EntryObserver observer = [&](const EntryReport& report) {
        if (SayArchiveReport(report, archive, &damaged)) return;
        ++tested;
        const std::string name = ArchiveNameOf(report);
        if (SayFailedOrSkipped(report, name, 8)) {
            ++failed;
        } else if (report.Outcome == EntryOutcome::Extracted) {
            Write(stdout, "OK      " + name + "\n"); // the line of most entries: no printf
        } else if (report.Outcome == EntryOutcome::FolderMade) {
            Say("OK      %s (folder)\n", name.c_str());
        }
    };
    ExtractionRules rules;
    rules.TestOnly = true;
    ExtractArchiveToFolder(archive, DestinationFolder("."), observer, &ExtractedName, rules);
    SaySummary(failed, tested, damaged);
    return failed == 0 && !damaged ? ExitFine : ExitFailed;
}

int Extract(const std::string& archive, const std::string& destination) {
    int exitCode = ExitFine;
    if (!HasEntriesToReport(archive, &exitCode)) return exitCode;
    std::vector<MadeFolder> folders;

    int failed = 0;
    int entries = 0;
    bool damaged = false;
    const EntryObserver observer = [&](const EntryReport& report) {
        if (SayArchiveReport(report, archive, &damaged)) return;
        ++entries;
        const std::string& name = report.Item.Name;
        if (SayFailedOrSkipped(report, name, 11)) {
            ++failed;
        } else if (report.Outcome == EntryOutcome::Extracted) {
            Write(stdout, "extracted  " + name + ChangedNameNote(report) +
                              FileTimeNote(report.OutputPath, StoredTimeOf(*report.Record)) +
                              "\n");
        } else if (report.Outcome == EntryOutcome::FolderMade) {
            Say("folder     %s%s%s\n", name.c_str(), ChangedNameNote(report).c_str(),
                FolderTimeNote(name, report.OutputPath, StoredTimeOf(*report.Record), folders)
                    .c_str());
        }
    };
    ExtractionRules rules;
    rules.HoldArchive = true;
    try {
        ExtractArchiveToFolder(archive, DestinationFolder(destination), observer, &ExtractedName,
                               rules);
    } catch (const ZipOutputDeleteError&) {
        Say("FAILED     a damaged entry's output could not be removed; stopped\n");
        return ExitFailed;
    }
    GiveFoldersTheirTimes(folders);
    SaySummary(failed, entries, damaged);
    return failed == 0 && !damaged ? ExitFine : ExitFailed;
}

const char UsageText[] =
    "usage: ziptool [OPTIONS] l ARCHIVE       list the entries\n"
    "       ziptool [OPTIONS] t ARCHIVE       test every entry's CRC-32\n"
    "       ziptool [OPTIONS] x ARCHIVE [DIR] extract into DIR (default: .)\n"
    "options: -p PASSWORD  password of encrypted entries (else asked on a terminal)\n"
    "         -O CP        code page of names without UTF-8: 437, 850 (default),\n"
    "                      858, 1252, or UTF-8 for every valid UTF-8 name\n"
    "       ziptool --help | --version\n";

// A wrong command line: the usage on standard error.
int Usage() {
    Write(stderr, UsageText);
    return ExitUsage;
}

// The command line's words in UTF-8, which the library takes: on Windows
// from the wide command line, so that no character is lost to the ANSI code
// page; natively as they are. The program's name is left out.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> words;
#ifdef _WIN32
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 1; i < count; ++i) {
            words.push_back(Utf8FromWide(wide[i], static_cast<int>(std::wcslen(wide[i]))));
            WipeSecret(wide[i], std::wcslen(wide[i]) * sizeof(wchar_t));
        }
        LocalFree(wide);
        return words;
    }
    for (int i = 1; i < argc; ++i)
        words.push_back(Utf8FromAnsi(argv[i]));
#else
    for (int i = 1; i < argc; ++i)
        words.push_back(argv[i]);
#endif
    return words;
}

int Run(const std::vector<std::string>& words, bool passwordGiven) {
    const std::string& command = words[0];
    const std::string archive = AbsolutePath(words[1]);
    if (command == "l" && words.size() == 2) return List(archive);
    if (command != "t" && command != "x") return Usage();
    if ((command == "t" && words.size() != 2) || words.size() > 3) return Usage();
    if (!passwordGiven) AskPasswordWhenNeeded(archive);
    if (!passwordText.empty()) UsePasswordText(archive);
    if (command == "t") return Test(archive);
    return Extract(archive, words.size() == 3 ? words[2] : std::string("."));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        Write(stdout, UsageText);
        return ExitFine;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        Say("ziptool %s\n", BREVALIS_VERSION);
        return ExitFine;
    }
    // Whatever way the run ends, every copy of the password goes.
    struct PasswordGuard {
        ~PasswordGuard() {
            ForgetEntryPassword();
            if (!passwordText.empty()) WipeSecret(&passwordText[0], passwordText.size());
        }
    } passwordGuard;
    std::vector<std::string> given = Arguments(argc, argv);
    std::vector<std::string> words;
    bool passwordGiven = false;
    UseEntryPassword(nullptr);
    for (std::size_t i = 0; i < given.size(); ++i) {
        std::string& word = given[i];
        if ((word == "-p" || word == "-O") && i + 1 < given.size()) {
            std::string& value = given[++i];
            if (word == "-p") {
                // The copies of the command line are overwritten at once.
                passwordText = value;
                WipeSecret(&value[0], value.size());
#ifndef _WIN32
                for (int k = 1; k < argc; ++k)
                    if (passwordText == argv[k]) WipeSecret(argv[k], std::strlen(argv[k]));
#endif
                passwordGiven = true;
                continue;
            }
            if (value == "UTF-8" || value == "utf-8") {
                nameCodePage = ForcedUtf8Names;
                continue;
            }
            char* end = nullptr;
            const long codePage = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || !IsKnownNameCodePage(static_cast<int>(codePage))) {
                Complain("unknown code page %s (437, 850, 858, 1252 or UTF-8)\n", value.c_str());
                return ExitUsage;
            }
            nameCodePage = static_cast<int>(codePage);
            continue;
        }
        words.push_back(word);
    }
    if (words.size() < 2) return Usage();
    UseUtf8Paths();
    UseExactTimes();
    return Run(words, passwordGiven);
}
