// Folder extraction. Entry names come from the archive and are not trusted:
// a name that would climb out of the destination folder or reach a device or
// a stream, or an output path longer than the driver's buffer, is skipped
// rather than written.
#include "TqUnzip.h"

#include "ZipRead.h"
#include "packdefs.h"
#include "platform.h"
#include "unzip.h"

#include <cctype>
#include <cstdint>
#include <string_view>

namespace {

// Windows drops trailing dots and spaces from a path component, so ".. " or
// "..." would climb out as ".." does.
bool IsParentReference(std::string_view component) {
    int dots = 0;
    for (char c : component) {
        if (c == '.')
            ++dots;
        else if (c != ' ')
            return false;
    }
    return dots >= 2;
}

// True when digit is what Windows reads as the number of a COM or LPT port:
// '1' to '9', or the superscripts one, two and three, whether the name holds
// them in UTF-8 (the tools' decoded names) or as the single bytes of the
// ANSI code page 1252 (the installer's names, which reach the ANSI API as
// stored).
bool IsPortNumber(std::string_view digit) {
    if (digit.size() == 1)
        return (digit[0] >= '1' && digit[0] <= '9') || digit == "\xB9" || digit == "\xB2" ||
               digit == "\xB3";
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// True when text begins with the upper-case word, in any case.
bool BeginsWithWord(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// Windows opens a device for these base names whatever extension follows
// and whatever dots and spaces end the base name.
bool IsDeviceName(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
        base.remove_suffix(1);
    if (base.size() == 3)
        return BeginsWithWord(base, "CON") || BeginsWithWord(base, "PRN") ||
               BeginsWithWord(base, "AUX") || BeginsWithWord(base, "NUL");
    // "COM1" to "LPT9", or "COM" and "LPT" with a superscript of one or two bytes.
    return (base.size() == 4 || base.size() == 5) &&
           (BeginsWithWord(base, "COM") || BeginsWithWord(base, "LPT")) &&
           IsPortNumber(base.substr(3));
}

// True when any backslash-separated component of name passes the test.
bool AnyComponent(const std::string& path, bool (*test)(std::string_view)) {
    const std::string_view name(path);
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('\\', start);
        if (end == std::string_view::npos) end = name.size();
        if (test(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// The path up to and including its last '\' or ':'; empty when it has none.
std::string ParentOf(const std::string& path) {
    auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void Report(const EntryObserver& observer, const ArchiveEntryItem& item,
            const std::string& outputPath, EntryOutcome outcome, int result,
            const DirectoryCursor* record = nullptr) {
    if (observer) observer(EntryReport{item, outputPath, outcome, result, record});
}

// A walk over the archive's directory, closed when it ends, however it ends.
class DirectoryWalk {
  public:
    DirectoryWalk() = default;
    DirectoryWalk(const DirectoryWalk&) = delete;
    DirectoryWalk& operator=(const DirectoryWalk&) = delete;
    ~DirectoryWalk() {
        CloseDirectory(&cursor_);
    }
    // 0: the cursor holds an entry; 1: the walk ended cleanly; else damage.
    int First(const std::string& archivePath) {
        return ReadFirstEntry(archivePath.c_str(), &cursor_);
    }
    int Next() {
        return ReadNextEntry(&cursor_);
    }
    const DirectoryCursor& Cursor() const {
        return cursor_;
    }

  private:
    DirectoryCursor cursor_{};
};

// The item of the entry the cursor holds, under the namer's name; a folder
// by its attributes gets the '\' that marks a folder.
ArchiveEntryItem ItemOf(const DirectoryCursor& record, EntryNamer namer) {
    ArchiveEntryItem item{namer ? namer(record) : std::string(record.Name), record.HeaderOffset};
    if (RecordMarksFolder(record) && (item.Name.empty() || item.Name.back() != '\\'))
        item.Name += '\\';
    return item;
}

// An entry without a name, or whose name is separators only, names nothing
// to make.
bool IsNameless(const std::string& name) {
    return name.find_first_not_of('\\') == std::string::npos;
}

// Holds the driver to the entry's directory record while it lives.
class RecordExpectation {
  public:
    RecordExpectation(const DirectoryCursor& cursor, std::uint64_t bytesEnd)
        : record_(RecordedEntryOf(cursor)) {
        record_.BytesEnd = bytesEnd;
        ExpectRecord(&record_);
    }
    RecordExpectation(const RecordExpectation&) = delete;
    RecordExpectation& operator=(const RecordExpectation&) = delete;
    ~RecordExpectation() { ExpectRecord(nullptr); }

  private:
    RecordedEntry record_;
};

// The archive: its path, and the file held open for all its entries
// (NoFile when each entry opens it itself).
struct ArchiveSource {
    const std::string& Path;
    PlatformFile Held;
};

// Closes the held archive when the extraction ends, however it ends.
class HeldArchive {
  public:
    explicit HeldArchive(PlatformFile file) : file_(file) {}
    HeldArchive(const HeldArchive&) = delete;
    HeldArchive& operator=(const HeldArchive&) = delete;
    ~HeldArchive() {
        CloseFile(file_);
    }
    PlatformFile Get() const {
        return file_;
    }

  private:
    PlatformFile file_;
};

// The driver's answer for one file entry once its file has taken its place,
// or, for a test, once it was decoded and checked.
int ExtractAndPlace(const ArchiveSource& archive, const std::string& outputPath,
                    std::int32_t headerOffset, const ExtractionRules& rules) {
    if (rules.TestOnly) return TestZipEntryFrom(archive.Held, headerOffset);
    char temporary[MaxPathBytes + 1] = {};
    const int result = archive.Held != NoFile
                           ? ExtractZipEntryToTemporaryFrom(archive.Held, outputPath.c_str(),
                                                            headerOffset, temporary)
                           : ExtractZipEntryToTemporary(archive.Path.c_str(), outputPath.c_str(),
                                                        headerOffset, 0, 0, temporary);
    if (result != uzOk) return result;
    return rules.Place(temporary, outputPath, rules.Context) ? uzOk : uzOutputError;
}

// Returns false when the entry failed or was skipped.
bool ExtractOne(const ArchiveSource& archive, const std::string& destFolder,
                const ArchiveEntryItem& item, const DirectoryCursor& record, EntryBounds& bounds,
                const EntryObserver& observer, const ExtractionRules& rules) {
    const std::string outputPath = destFolder + item.Name;
    if (IsNameless(item.Name)) {
        Report(observer, item, outputPath, EntryOutcome::Failed, uzNameless, &record);
        return false;
    }
    if (!EntryNameStaysInside(item.Name) || EntryNameIsDeviceOrStream(item.Name)) {
        Report(observer, item, outputPath, EntryOutcome::SkippedUnsafe, 0, &record);
        return false;
    }
    if (!OutputPathFits(outputPath)) {
        Report(observer, item, outputPath, EntryOutcome::SkippedTooLong, 0, &record);
        return false;
    }
    // A test writes nothing, so no link can take its output anywhere.
    if (!rules.TestOnly && EntryPathRunsThroughLink(destFolder, item.Name)) {
        Report(observer, item, outputPath, EntryOutcome::SkippedThroughLink, 0, &record);
        return false;
    }
    if (outputPath.back() == '\\') {
        if (record.Size != 0) {
            Report(observer, item, outputPath, EntryOutcome::Failed, uzFolderWithData, &record);
            return false;
        }
        if (!rules.TestOnly) CreateFolderPath(outputPath);
        Report(observer, item, outputPath, EntryOutcome::FolderMade, 0, &record);
        return true;
    }
    if (!rules.TestOnly && rules.KeepExisting && rules.KeepExisting(outputPath, rules.Context)) {
        Report(observer, item, outputPath, EntryOutcome::KeptExisting, 0, &record);
        return true;
    }
    // The driver reaches local headers through a signed 32-bit offset.
    const RecordExpectation expectation(record, bounds.EndFor(record.HeaderOffset));
    int result =
        item.HeaderOffset > std::uint64_t(INT32_MAX)
            ? uzTooLarge
            : ExtractAndPlace(archive, outputPath, std::int32_t(item.HeaderOffset), rules);
    Report(observer, item, outputPath,
           result == uzOk ? EntryOutcome::Extracted : EntryOutcome::Failed, result, &record);
    return result == uzOk;
}

} // namespace

bool PlaceByRename(const std::string& temporaryPath, const std::string& outputPath, void*) {
    return PutExtractedFileInPlace(temporaryPath.c_str(), outputPath.c_str(), 0);
}

bool OutputPathFits(const std::string& outputPath) {
    return outputPath.size() <= std::size_t(MaxPathBytes) &&
           PathLengthInCharacters(outputPath.c_str()) <= std::size_t(MaxPathLength);
}

bool EntryNameStaysInside(const std::string& name) {
    if (!name.empty() && name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    return !AnyComponent(name, IsParentReference);
}

bool EntryNameIsDeviceOrStream(const std::string& name) {
    return name.find(':') != std::string::npos || AnyComponent(name, IsDeviceName);
}

bool EntryPathRunsThroughLink(const std::string& destFolder, const std::string& name) {
    for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1))
        if (at > 0 && IsLink((destFolder + name.substr(0, at)).c_str())) return true;
    return false;
}

bool FolderExists(const std::string& path) {
    long attributes = QueryFileAttributes(path.c_str());
    return attributes != -1 && (attributes & FolderAttribute) != 0;
}

void CreateFolderPath(const std::string& path) {
    if (path.empty()) return;
    const std::string folder = path.substr(0, path.size() - 1);
    if (folder.size() < 3 || FolderExists(folder)) return;
    const std::string parent = ParentOf(folder);
    if (parent == folder) return;
    CreateFolderPath(parent);
    MakeFolder(folder.c_str());
}

bool ListArchiveEntries(const std::string& archivePath, ArchiveEntryList& list, EntryNamer namer) {
    if (!IsArchiveFile(archivePath.c_str())) return false;
    DirectoryWalk walk;
    int result = walk.First(archivePath);
    for (; result == 0; result = walk.Next())
        list.push_back(ItemOf(walk.Cursor(), namer));
    // An archive (it starts with a local header) whose directory cannot be
    // found at all is as damaged as one that breaks off.
    return result == 1;
}

int ExtractArchiveToFolder(const std::string& archivePath, const std::string& destFolder) {
    return ExtractArchiveToFolder(archivePath, destFolder, EntryObserver());
}

int ExtractArchiveToFolder(const std::string& archivePath, const std::string& destFolder,
                           const EntryObserver& observer, EntryNamer namer,
                           const ExtractionRules& rules) {
    if (!rules.TestOnly) CreateFolderPath(destFolder);
    const ArchiveEntryItem none{std::string(), 0};
    if (!IsArchiveFile(archivePath.c_str())) {
        // Nothing can be extracted: a failure, never an empty success.
        Report(observer, none, destFolder, EntryOutcome::NotAnArchive, 0);
        return 1;
    }
    // One pass over the directory alone, before anything is made: spans
    // that overlap refuse the archive whole (memory to check them missing,
    // too). The bounds then hold each entry to its span.
    EntryBounds bounds;
    const int spans = bounds.Open(archivePath.c_str());
    if (spans != 0) {
        Report(observer, none, destFolder,
               spans == EntriesOverlap ? EntryOutcome::EntriesOverlap : EntryOutcome::NotAnArchive,
               0);
        return 1;
    }
    // A test always reads through a held archive; one that cannot be opened
    // fails each entry as the driver's own open would.
    const HeldArchive held(rules.HoldArchive || rules.TestOnly
                               ? OpenFileForReading(archivePath.c_str())
                               : NoFile);
    const ArchiveSource archive{archivePath, held.Get()};
    // Each entry is extracted as the walk reaches it, so that nothing grows
    // with the number of entries; a damaged directory is reported after the
    // entries before the damage, as a list of them would have been.
    DirectoryWalk walk;
    int failures = 0;
    int listed = 0;
    int result = walk.First(archivePath);
    for (; result == 0; result = walk.Next()) {
        const DirectoryCursor& record = walk.Cursor();
        ++listed;
        if (!ExtractOne(archive, destFolder, ItemOf(record, namer), record, bounds, observer,
                        rules))
            ++failures;
    }
    // An archive (it starts with a local header) whose directory cannot be
    // found at all is as damaged as one that breaks off.
    if (result != 1) {
        Report(observer, none, destFolder, EntryOutcome::DirectoryDamaged, listed);
        ++failures;
    }
    return failures;
}
