// ziptool: lists, tests and extracts ZIP archives with the installer's own
// library, so that archives can be checked by hand and the library measured
// against other programs as a whole process.
//
//   ziptool l ARCHIVE         one line per entry: size, method, packed size,
//                             CRC-32, date and time, name
//   ziptool t ARCHIVE         extracts every entry into a private temporary
//                             folder, checking its CRC-32, and removes it
//   ziptool x ARCHIVE [DIR]   extracts into DIR (default: the current folder)
//                             through the installer's folder extraction
//   ziptool --version         prints the project's version
//
// Each command takes as an archive exactly what the installer does
// (IsArchiveFile: among others, a path of at most 259 characters that holds
// a '.'); anything else is refused with exit code 1.
// Exit code 0 when every entry was fine, 1 when an entry or the archive
// failed (a damaged directory too: "directory damaged after N entries"), 2
// for a wrong command line. Entry names never choose where a file goes
// outside DIR: the folder extraction skips absolute, drive, ".." and device
// names, and the test command writes every entry under one fixed name.
#include "TqUnzip.h"
#include "ZipRead.h"
#include "packdefs.h"
#include "platform.h"
#include "unzip.h"

#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

namespace {

constexpr int ExitFine = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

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
    default:
        return "Unknown";
    }
}

// A driver result in plain words.
std::string Explain(int result) {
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
        return "the compression method is not supported";
    case uzEncrypted:
        return "the entry is encrypted";
    case uzTooLarge:
        return "the entry is too large for this extractor (2 GB or more)";
    default:
        return "unknown result " + std::to_string(result);
    }
}

bool IsFolderName(const char* name) {
    const std::string text(name);
    return !text.empty() && text.back() == '\\';
}

void SayDirectoryDamaged(std::uint64_t entries) {
    std::printf("directory damaged after %llu entries\n", static_cast<unsigned long long>(entries));
}

void SayNotAnArchive(const std::string& archive, const char* why) {
    std::fprintf(stderr, "ziptool: %s: not a readable ZIP archive (%s)\n", archive.c_str(), why);
}

// Why the installer's archive test refuses the path: its path rules first.
const char* WhyNotAnArchive(const std::string& archive) {
    if (archive.size() > static_cast<std::size_t>(MaxPathLength))
        return "the path is longer than 259 characters";
    if (archive.find('.') == std::string::npos) return "the path holds no '.'";
    return "no ZIP signature, or no central directory";
}

// Opens the archive's directory; says why when it cannot. The three commands
// take as an archive exactly what the installer's folder extraction takes.
bool OpenDirectory(const std::string& archive, DirectoryCursor* cursor, int* first) {
    *cursor = DirectoryCursor{};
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
    return true;
}

// The path made absolute: the driver changes the current folder while it
// makes folders, so a relative path would drift from one entry to the next.
std::string AbsolutePath(const char* given) {
#ifdef _WIN32
    char full[MAX_PATH + 1];
    const DWORD length = GetFullPathNameA(given, sizeof full, full, nullptr);
    return length > 0 && length <= MAX_PATH ? std::string(full, length) : given;
#else
    std::string path = given;
    if (path.empty() || path[0] != '/') {
        char current[PATH_MAX];
        if (getcwd(current, sizeof current) != nullptr) path = std::string(current) + "/" + path;
    }
    return path;
#endif
}

int List(const std::string& archive) {
    DirectoryCursor cursor;
    int result;
    if (!OpenDirectory(archive, &cursor, &result)) return ExitFailed;
    if (cursor.LeadingBytes != 0) {
        std::printf("%llu bytes before the archive: its offsets are read shifted by that much\n",
                    static_cast<unsigned long long>(cursor.LeadingBytes));
    }
    std::printf("%10s  %-8s  %10s  %-8s  %-10s %-5s  %s\n", "Size", "Method", "Packed", "CRC-32",
                "Date", "Time", "Name");
    for (; result == 0; result = ReadNextEntry(&cursor)) {
        const std::uint32_t date = cursor.DosDateTime >> 16;
        const std::uint32_t time = cursor.DosDateTime & 0xFFFF;
        std::printf("%10llu  %-8s  %10llu  %08lx  %04u-%02u-%02u %02u:%02u  %s\n",
                    static_cast<unsigned long long>(cursor.Size), MethodName(cursor.Method),
                    static_cast<unsigned long long>(cursor.PackedSize),
                    static_cast<unsigned long>(cursor.Checksum), (date >> 9) + 1980,
                    (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, cursor.Name);
    }
    CloseDirectory(&cursor);
    if (result == DirectoryDamaged) {
        SayDirectoryDamaged(cursor.EntriesRead);
        return ExitFailed;
    }
    return ExitFine;
}

// A folder of this process's own below the system's temporary folder.
class PrivateFolder {
  public:
    PrivateFolder() {
#ifdef _WIN32
        char base[MAX_PATH + 1];
        const DWORD length = GetTempPathA(sizeof base, base);
        if (length == 0 || length > MAX_PATH) return;
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = std::string(base) + "ziptool-" +
                                          std::to_string(GetCurrentProcessId()) + "-" +
                                          std::to_string(GetTickCount() + attempt);
            if (CreateDirectoryA(candidate.c_str(), nullptr)) {
                path_ = candidate;
                return;
            }
        }
#else
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ziptool-XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
#endif
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        if (path_.empty()) return;
#ifdef _WIN32
        RemoveDirectoryA(path_.c_str());
#else
        rmdir(path_.c_str());
#endif
    }
    bool Made() const {
        return !path_.empty();
    }
    std::string File(const char* name) const {
        return path_ + Separator + name;
    }

  private:
#ifdef _WIN32
    static constexpr char Separator = '\\';
#else
    static constexpr char Separator = '/';
#endif
    std::string path_;
};

int Test(const std::string& archive) {
    DirectoryCursor cursor;
    int result;
    if (!OpenDirectory(archive, &cursor, &result)) return ExitFailed;
    PrivateFolder scratch;
    if (!scratch.Made()) {
        CloseDirectory(&cursor);
        std::fprintf(stderr, "ziptool: cannot make a temporary folder\n");
        return ExitFailed;
    }
    // Every entry goes to the same file of the private folder; the driver
    // removes it itself when the entry fails.
    const std::string output = scratch.File("ENTRY.TMP");
    int failed = 0;
    int tested = 0;
    for (; result == 0; result = ReadNextEntry(&cursor)) {
        ++tested;
        if (IsFolderName(cursor.Name)) {
            std::printf("OK      %s (folder)\n", cursor.Name);
            continue;
        }
        int entryResult = uzTooLarge;
        try {
            // The driver reaches local headers through a signed 32-bit offset.
            if (cursor.HeaderOffset <= static_cast<std::uint64_t>(INT32_MAX)) {
                entryResult = ExtractZipEntry(archive.c_str(), output.c_str(), 0,
                                              static_cast<std::int32_t>(cursor.HeaderOffset), 0, 0);
            }
        } catch (const ZipOutputDeleteError&) {
            entryResult = uzOutputError;
        }
        DeleteNamedFile(output.c_str());
        if (entryResult == uzOk) {
            std::printf("OK      %s\n", cursor.Name);
        } else {
            ++failed;
            std::printf("FAILED  %s: %s\n", cursor.Name, Explain(entryResult).c_str());
        }
    }
    CloseDirectory(&cursor);
    const bool damaged = result == DirectoryDamaged;
    if (damaged) SayDirectoryDamaged(cursor.EntriesRead);
    if (failed != 0)
        std::printf("%d of %d entries failed\n", failed, tested);
    else if (!damaged)
        std::printf("All %d entries are fine\n", tested);
    return failed == 0 && !damaged ? ExitFine : ExitFailed;
}

// The destination as an absolute folder path ending with '\'.
std::string DestinationFolder(const char* given) {
    std::string folder = AbsolutePath(given);
    for (char& c : folder)
        if (c == '/') c = '\\';
    while (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    return folder + '\\';
}

int Extract(const std::string& archive, const char* destination) {
    DirectoryCursor cursor;
    int result;
    if (!OpenDirectory(archive, &cursor, &result)) return ExitFailed;
    CloseDirectory(&cursor);

    int failed = 0;
    int entries = 0;
    bool damaged = false;
    const EntryObserver observer = [&](const EntryReport& report) {
        if (report.Outcome == EntryOutcome::DirectoryDamaged) {
            damaged = true;
            SayDirectoryDamaged(static_cast<std::uint64_t>(report.Result));
            return;
        }
        if (report.Outcome == EntryOutcome::NotAnArchive) {
            damaged = true;
            SayNotAnArchive(archive, WhyNotAnArchive(archive));
            return;
        }
        ++entries;
        const char* name = report.Item.Name.c_str();
        switch (report.Outcome) {
        case EntryOutcome::Extracted:
            std::printf("extracted  %s\n", name);
            break;
        case EntryOutcome::FolderMade:
            std::printf("folder     %s\n", name);
            break;
        case EntryOutcome::Failed:
            ++failed;
            std::printf("FAILED     %s: %s\n", name, Explain(report.Result).c_str());
            break;
        case EntryOutcome::SkippedUnsafe:
            ++failed;
            std::printf("SKIPPED    %s: %s\n", name,
                        EntryNameStaysInside(report.Item.Name)
                            ? "the name is a device or holds a stream (':')"
                            : "the name would leave the destination folder");
            break;
        case EntryOutcome::SkippedTooLong:
            ++failed;
            std::printf("SKIPPED    %s: the output path would be too long\n", name);
            break;
        case EntryOutcome::NotAnArchive:
        case EntryOutcome::DirectoryDamaged:
            break;
        }
    };
    try {
        ExtractArchiveToFolder(archive, DestinationFolder(destination), observer);
    } catch (const ZipOutputDeleteError&) {
        std::printf("FAILED     a damaged entry's output could not be removed; stopped\n");
        return ExitFailed;
    }
    if (failed != 0)
        std::printf("%d of %d entries failed\n", failed, entries);
    else if (!damaged)
        std::printf("All %d entries are fine\n", entries);
    return failed == 0 && !damaged ? ExitFine : ExitFailed;
}

int Usage() {
    std::fprintf(stderr, "usage: ziptool l ARCHIVE      list the entries\n"
                         "       ziptool t ARCHIVE      test every entry's CRC-32\n"
                         "       ziptool x ARCHIVE [DIR] extract into DIR (default: .)\n");
    return ExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("ziptool %s\n", BREVALIS_VERSION);
        return ExitFine;
    }
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::string archive = AbsolutePath(argv[2]);
    if (command == "l" && argc == 3) return List(archive);
    if (command == "t" && argc == 3) return Test(archive);
    if (command == "x" && (argc == 3 || argc == 4))
        return Extract(archive, argc == 4 ? argv[3] : ".");
    return Usage();
}
