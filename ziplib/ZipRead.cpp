// The archive directory reader. Everything it keeps lives in the caller's
// DirectoryCursor, so any number of walks may be open at once.
//
// Format notes:
// - The end-of-central-directory record (22 bytes plus a comment) is found by
//   searching backwards from the end of the file in 4096-byte windows that
//   overlap by 22 bytes. The signature nearest the end wins only when the
//   record is consistent: its comment reaches the end of the file, a ZIP64
//   locator stands before it, or the directory it names begins with a
//   directory record. A comment may hold the signature by chance.
// - A ZIP64 archive puts 0xFFFF or 0xFFFFFFFF in the end record and the true
//   values in a ZIP64 end record (56 bytes, "PK" 6 6) that the 20-byte ZIP64
//   locator ("PK" 6 7) just before the end record points at. The directory
//   then ends at the ZIP64 end record instead of the end record.
// - The directory is never measured by the end record's size field: it runs
//   from its start offset up to the record that follows it, whose 4
//   signature bytes are loaded with it and stop the walk. The walk then
//   compares the records it read with the count of the end record, so a
//   directory that breaks off early is told apart from one that ends.
// - Bytes in front of the archive (a self-extractor's stub) whose offsets
//   were not adjusted leave the directory where its size says, right before
//   the record that follows it, but not where its offset says; the
//   difference is then added to every offset. Such a stub is taken only
//   where the archive ends the file (its end record and comment reach the
//   last byte), the first entry's local header stands at its shifted
//   offset, the file does not itself start as an archive, and no local
//   header stands right in front of the shifted start: otherwise the end
//   record found belongs to an archive stored inside a damaged one (a
//   self-extractor cut behind a stored archive leaves exactly that).
// - A split archive (one written in parts, each file a "disk") numbers the
//   disk that holds its end record and the one where its directory starts;
//   both are 0 in an archive of one part. The first part of a set starts
//   with the split signature "PK" 7 8 and holds no end record.
// - A directory may close with a digital signature record ("PK" 5 5, a
//   16-bit length, the data) right before the record that follows it.
// - A directory of 64000 bytes or more is read through a 64000-byte window
//   that slides forward. The open archive file and the count of bytes that
//   the window really holds travel in the same allocation, behind the spare
//   byte, because the cursor has no field for them.
#include "ZipRead.h"

#include "littleendian.h"
#include "platform.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::int64_t SearchWindow = 4096;
constexpr std::int64_t EndRecordSize = 22;
constexpr std::int64_t Zip64LocatorSize = 20;
constexpr std::int64_t Zip64EndRecordSize = 56;
constexpr std::int64_t RecordFixedSize = 46;
constexpr std::int64_t LocalHeaderFixedSize = 30;
constexpr std::uint32_t SignatureRecordFixedSize = 6;
constexpr std::uint16_t WindowModeSize = 64000;
constexpr std::uint64_t Escape32 = 0xFFFFFFFF;

// What a cursor in window mode keeps behind its spare byte.
struct WindowTail {
    PlatformFile File;   // the archive, open for the next slide
    std::uint16_t Valid; // bytes of Data actually read from the archive
};

// What the whole file says about where its archive may start.
struct FileFacts {
    std::int64_t Size;
    bool StartsWithLocalHeader;
};

// An end record and what it says, ZIP64 values already put in.
struct EndRecord {
    std::int64_t Position;         // of the end record in the file
    std::int64_t DirectoryEnd;     // where the record after the directory starts
    std::uint64_t DirectoryOffset; // as stored
    std::uint64_t DirectorySize;   // as stored
    std::uint64_t Entries;         // as stored
    std::uint32_t CommentLength;
    std::uint32_t Disk;          // the part of a split set that holds the end record
    std::uint32_t DirectoryDisk; // the part where the directory starts
    bool Zip64;                  // a ZIP64 end record was found
};

bool HasSignature(const std::uint8_t* p, std::uint8_t third, std::uint8_t fourth) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

// Reads exactly count bytes at offset; false on any shortfall.
bool ReadAt(PlatformFile file, std::int64_t offset, std::uint8_t* out, std::uint32_t count) {
    return offset >= 0 && SeekInFile(file, offset) &&
           ReadFromFile(file, out, count) == static_cast<std::int32_t>(count);
}

bool SignatureAt(PlatformFile file, std::int64_t offset, std::uint8_t third, std::uint8_t fourth) {
    std::uint8_t bytes[4];
    return ReadAt(file, offset, bytes, 4) && HasSignature(bytes, third, fourth);
}

bool InWindowMode(const DirectoryCursor* cursor) {
    return cursor->Loaded == WindowModeSize;
}

WindowTail LoadTail(const DirectoryCursor* cursor) {
    WindowTail tail;
    std::memcpy(&tail, cursor->Data + WindowModeSize + 1, sizeof tail);
    return tail;
}

void StoreTail(DirectoryCursor* cursor, const WindowTail& tail) {
    std::memcpy(cursor->Data + WindowModeSize + 1, &tail, sizeof tail);
}

std::uint32_t ValidBytes(const DirectoryCursor* cursor) {
    return InWindowMode(cursor) ? LoadTail(cursor).Valid : cursor->Loaded;
}

// ---- The end record ----------------------------------------------------------

// Fills in the ZIP64 end record's values when a locator stands right before
// the end record. A locator whose offset misses (bytes in front of the
// archive) is followed to the ZIP64 end record that directly precedes it.
void ReadZip64EndRecord(PlatformFile file, EndRecord* end) {
    std::int64_t locatorAt = end->Position - Zip64LocatorSize;
    std::uint8_t locator[Zip64LocatorSize];
    if (!ReadAt(file, locatorAt, locator, sizeof locator) || !HasSignature(locator, 6, 7)) return;
    std::uint8_t record[Zip64EndRecordSize];
    std::uint64_t stated = Read64(locator + 8);
    std::int64_t candidates[] = {
        stated < static_cast<std::uint64_t>(locatorAt) ? static_cast<std::int64_t>(stated) : -1,
        locatorAt - Zip64EndRecordSize};
    for (std::int64_t at : candidates) {
        if (at < 0 || !ReadAt(file, at, record, sizeof record) || !HasSignature(record, 6, 6))
            continue;
        end->Zip64 = true;
        end->DirectoryEnd = at;
        end->Disk = Read32(record + 16);
        end->DirectoryDisk = Read32(record + 20);
        end->Entries = Read64(record + 32);
        end->DirectorySize = Read64(record + 40);
        end->DirectoryOffset = Read64(record + 48);
        return;
    }
}

EndRecord ReadEndRecord(PlatformFile file, std::int64_t position, const std::uint8_t* record) {
    EndRecord end{};
    end.Position = position;
    end.DirectoryEnd = position;
    end.Disk = Read16(record + 4);
    end.DirectoryDisk = Read16(record + 6);
    end.Entries = Read16(record + 10);
    end.DirectorySize = Read32(record + 12);
    end.DirectoryOffset = Read32(record + 16);
    end.CommentLength = Read16(record + 20);
    ReadZip64EndRecord(file, &end);
    return end;
}

// Bytes in front of the archive are a stub only when the file does not
// start with a local header: a file that starts as an archive needs no
// shift. Bytes may follow the end record too (a stub and a tail added
// together); an archive stored inside another is told apart by the local
// header in front of it (IsStoredEntryData), not by where the file ends.
bool MayHaveStub(const FileFacts& facts, const EndRecord& end) {
    return !facts.StartsWithLocalHeader && end.Position + EndRecordSize <= facts.Size;
}

// The first directory record, at directoryStart, names a local header that
// stands shifted by leading bytes. A ZIP64 offset is not looked up: the
// record's other checks stand for it.
bool FirstHeaderIsShifted(PlatformFile file, std::int64_t directoryStart, std::uint64_t leading) {
    std::uint8_t record[RecordFixedSize];
    if (!ReadAt(file, directoryStart, record, sizeof record)) return false;
    const std::uint64_t offset = Read32(record + 42);
    return offset == Escape32 ||
           SignatureAt(file, static_cast<std::int64_t>(offset + leading), 3, 4);
}

// True when a local header stands right in front of at, so that the bytes
// from at on are that entry's data: an archive stored in another whose
// directory is lost (a self-extractor cut behind its last entry), not an
// archive behind a stub. The header's name and extra field take at most
// 2 * 65535 bytes.
bool IsStoredEntryData(PlatformFile file, std::int64_t at) {
    const std::int64_t nearest = at - LocalHeaderFixedSize;
    if (nearest < 0) return false;
    const std::int64_t farthest = nearest > 2 * 0xFFFF ? nearest - 2 * 0xFFFF : 0;
    const auto length = static_cast<std::size_t>(at - farthest);
    auto* bytes = new (std::nothrow) std::uint8_t[length];
    if (!bytes) return false;
    bool found = false;
    if (ReadAt(file, farthest, bytes, static_cast<std::uint32_t>(length))) {
        for (std::int64_t p = nearest; p >= farthest && !found; --p) {
            const std::uint8_t* header = bytes + (p - farthest);
            found = HasSignature(header, 3, 4) &&
                    p + LocalHeaderFixedSize + Read16(header + 26) + Read16(header + 28) == at;
        }
    }
    delete[] bytes;
    return found;
}

// Where the directory starts, and how many bytes in front of the archive
// its offsets leave out: its stated offset when a directory record stands
// there, else, behind a stub, the place its size gives, right before the
// record after it. False when neither holds a directory record.
bool LocateDirectory(PlatformFile file, const FileFacts& facts, const EndRecord& end,
                     std::int64_t* start, std::uint64_t* shift) {
    const auto directoryEnd = static_cast<std::uint64_t>(end.DirectoryEnd);
    if (end.DirectoryOffset + 4 <= directoryEnd &&
        SignatureAt(file, static_cast<std::int64_t>(end.DirectoryOffset), 1, 2)) {
        *start = static_cast<std::int64_t>(end.DirectoryOffset);
        *shift = 0;
        return true;
    }
    if (!MayHaveStub(facts, end)) return false;
    if (end.DirectorySize < 4 || end.DirectorySize > directoryEnd) return false;
    std::uint64_t bySize = directoryEnd - end.DirectorySize;
    if (bySize <= end.DirectoryOffset ||
        !SignatureAt(file, static_cast<std::int64_t>(bySize), 1, 2))
        return false;
    const std::uint64_t leading = bySize - end.DirectoryOffset;
    if (!FirstHeaderIsShifted(file, static_cast<std::int64_t>(bySize), leading) ||
        IsStoredEntryData(file, static_cast<std::int64_t>(leading)))
        return false;
    *start = static_cast<std::int64_t>(bySize);
    *shift = leading;
    return true;
}

bool IsConsistent(PlatformFile file, const FileFacts& facts, const EndRecord& end) {
    if (end.Position + EndRecordSize + end.CommentLength == facts.Size || end.Zip64) return true;
    std::int64_t start;
    std::uint64_t shift;
    return LocateDirectory(file, facts, end, &start, &shift);
}

// A directory without records: right before the end record, or behind a
// stub at the offset 0 of an archive that was never adjusted.
// Without a record to show for it, an empty directory behind a stub is
// taken only where its end record ends the file.
bool IsEmptyDirectory(const FileFacts& facts, const EndRecord& end) {
    const auto directoryEnd = static_cast<std::uint64_t>(end.DirectoryEnd);
    if (end.DirectoryOffset == directoryEnd) return true;
    return end.DirectorySize == 0 && end.DirectoryOffset < directoryEnd &&
           MayHaveStub(facts, end) &&
           end.Position + EndRecordSize + end.CommentLength == facts.Size;
}

// What the end record says of the directory must be possible before any of
// it is believed: its stated size must reach from where the directory starts
// to the record that follows it, and that size must hold the records it
// counts, 46 bytes each at the least. Otherwise a count of 2^64 - 1 would
// send a walk far past the directory's bytes.
bool DirectoryFitsItsRecord(const EndRecord& end, std::int64_t start) {
    const auto measured = static_cast<std::uint64_t>(end.DirectoryEnd - start);
    return end.DirectorySize == measured &&
           end.Entries <= end.DirectorySize / static_cast<std::uint64_t>(RecordFixedSize);
}

// The end record nearest the end of the file that is consistent; failing
// that, the nearest one at all. False when the file holds none.
bool FindEndRecord(PlatformFile file, const FileFacts& facts, EndRecord* found) {
    std::int64_t length = facts.Size > SearchWindow ? SearchWindow : facts.Size;
    std::int64_t start = facts.Size - length;
    auto* window = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length) + 1];
    if (!window) return false;
    bool any = false;
    bool consistent = false;
    for (;;) {
        if (!ReadAt(file, start, window, static_cast<std::uint32_t>(length))) break;
        for (std::int64_t i = length - EndRecordSize; i >= 0 && !consistent; --i) {
            if (!HasSignature(window + i, 5, 6)) continue;
            EndRecord end = ReadEndRecord(file, start + i, window + i);
            consistent = IsConsistent(file, facts, end);
            if (consistent || !any) *found = end;
            any = true;
        }
        if (consistent || start == 0) break;
        start -= length - EndRecordSize;
        if (start < 0) start = 0;
    }
    delete[] window;
    return any;
}

// ---- Directory records ---------------------------------------------------------

// Moves the unread bytes to the front and fills the space behind them from
// where the previous read stopped. False on a read error.
bool SlideWindow(DirectoryCursor* cursor) {
    WindowTail tail = LoadTail(cursor);
    std::uint32_t unread = tail.Valid - cursor->Position;
    std::memmove(cursor->Data, cursor->Data + cursor->Position, unread);
    std::int32_t got = ReadFromFile(tail.File, cursor->Data + unread, WindowModeSize - unread);
    if (got < 0) return false;
    tail.Valid = static_cast<std::uint16_t>(unread + static_cast<std::uint32_t>(got));
    cursor->Position = 0;
    StoreTail(cursor, tail);
    return true;
}

std::uint32_t RecordLength(const std::uint8_t* record) {
    return RecordFixedSize + Read16(record + 28) + Read16(record + 30) + Read16(record + 32);
}

// The digital signature record with the 4 signature bytes behind it.
std::uint32_t SignatureRecordSpan(const std::uint8_t* record) {
    return SignatureRecordFixedSize + Read16(record + 4) + 4;
}

// What must be loaded to read the record at hand.
std::uint32_t BytesToRead(const std::uint8_t* record) {
    return HasSignature(record, 5, 5) ? SignatureRecordSpan(record) : RecordLength(record);
}

void CopyName(DirectoryCursor* cursor, const std::uint8_t* name, std::uint32_t length) {
    std::uint32_t i = 0;
    for (; i < length && i < static_cast<std::uint32_t>(MaxPathLength) && name[i] != 0; ++i) {
        char c = static_cast<char>(name[i]);
        cursor->Name[i] = c == '/' ? '\\' : c;
    }
    cursor->Name[i] = '\0';
}

// The walk met the record after the directory. The count of an end record
// without ZIP64 is 16 bits wide and wraps with more entries.
int EndOfDirectory(const DirectoryCursor* cursor) {
    std::uint64_t read = cursor->EntriesRead;
    std::uint64_t declared = cursor->DeclaredEntries;
    bool complete = read == declared || (declared <= 0xFFFF && (read & 0xFFFF) == declared);
    return complete ? 1 : DirectoryDamaged;
}

// Reads the record at Position into the cursor: 0, 1 when the directory
// ended, DirectoryDamaged when it breaks off.
int ReadDirectoryRecord(DirectoryCursor* cursor) {
    std::uint32_t remaining = ValidBytes(cursor) - cursor->Position;
    if (InWindowMode(cursor)) {
        const std::uint8_t* record = cursor->Data + cursor->Position;
        if (remaining < RecordFixedSize || remaining < BytesToRead(record)) {
            if (!SlideWindow(cursor)) return DirectoryDamaged;
            remaining = ValidBytes(cursor);
        }
    }
    const std::uint8_t* record = cursor->Data + cursor->Position;
    if (remaining >= 4 && (HasSignature(record, 5, 6) || HasSignature(record, 6, 6)))
        return EndOfDirectory(cursor);
    if (remaining >= SignatureRecordFixedSize && HasSignature(record, 5, 5)) {
        // The directory's signature closes it: the end comes right behind.
        std::uint32_t span = SignatureRecordSpan(record);
        const std::uint8_t* next = record + span - 4;
        if (remaining < span || !(HasSignature(next, 5, 6) || HasSignature(next, 6, 6)))
            return DirectoryDamaged;
        return EndOfDirectory(cursor);
    }
    if (remaining < RecordFixedSize || !HasSignature(record, 1, 2)) return DirectoryDamaged;
    std::uint32_t length = RecordLength(record);
    if (remaining < length) return DirectoryDamaged;

    std::uint8_t hostSystem = record[5];
    std::uint16_t nameLength = Read16(record + 28);
    cursor->Flags = Read16(record + 8);
    cursor->Method = Read16(record + 10);
    cursor->DosDateTime = Read32(record + 12);
    cursor->Checksum = Read32(record + 16);
    cursor->PackedSize = Read32(record + 20);
    cursor->Size = Read32(record + 24);
    cursor->Attributes = hostSystem == 0 ? record[38] : 0;
    cursor->HeaderOffset = Read32(record + 42);
    std::uint64_t* const zip64Fields[3] = {&cursor->Size, &cursor->PackedSize,
                                           &cursor->HeaderOffset};
    if (!ReadZip64Fields(record + RecordFixedSize + nameLength, Read16(record + 30), zip64Fields))
        return DirectoryDamaged;
    cursor->HeaderOffset += cursor->LeadingBytes;
    CopyName(cursor, record + RecordFixedSize, nameLength);
    cursor->RecordStart = cursor->Position;
    cursor->Position = static_cast<std::uint16_t>(cursor->Position + length);
    ++cursor->EntriesRead;
    return 0;
}

// Bytes 4 to 5 of an executable's header give the pages of its image and
// bytes 2 to 3 the bytes used in the last page; an archive appended to it
// starts at the image's end (or one byte after it).
bool HasArchiveAfterStub(PlatformFile file, const std::uint8_t* header) {
    std::int64_t lastPage = Read16(header + 2);
    std::int64_t pages = Read16(header + 4);
    std::int64_t imageEnd = (pages - 1) * 512 + (lastPage == 0 ? 512 : lastPage);
    if (imageEnd <= 0 || !SeekInFile(file, imageEnd)) return false;
    std::uint8_t probe[10];
    std::int32_t got = ReadFromFile(file, probe, sizeof probe);
    if (got < 4) return false;
    return HasSignature(probe, 3, 4) || (got >= 5 && HasSignature(probe + 1, 3, 4));
}

// An archive behind bytes of any kind (a self-extractor joined to its
// archive without adjusting the offsets): its directory lists an entry, or
// is empty as its end record says.
bool HasReadableDirectory(const char* path) {
    DirectoryCursor cursor{};
    int result = ReadFirstEntry(path, &cursor);
    CloseDirectory(&cursor);
    return result == 0 || result == 1 || result == SplitArchive;
}

} // namespace

bool IsEmptyArchive(const char* path) {
    PlatformFile file = OpenFileForReading(path);
    if (file == NoFile) return false;
    FileFacts facts{SizeOfFile(file), false};
    facts.StartsWithLocalHeader = facts.Size > 0 && SignatureAt(file, 0, 3, 4);
    EndRecord end{};
    const bool found = facts.Size > 0 && FindEndRecord(file, facts, &end);
    CloseFile(file);
    // The directory must be empty where the end record says it is, and the
    // record must end the file: a stray end record inside other data (an
    // archive stored in another) makes no empty archive.
    return found && end.Disk == 0 && end.DirectoryDisk == 0 && end.Entries == 0 &&
           end.DirectorySize == 0 &&
           end.Position + EndRecordSize + end.CommentLength == facts.Size &&
           end.DirectoryOffset <= static_cast<std::uint64_t>(end.DirectoryEnd);
}

ArchivePathRule CheckArchivePath(const char* path) {
    if (std::strlen(path) > static_cast<std::size_t>(MaxPathBytes) ||
        PathLengthInCharacters(path) > static_cast<std::size_t>(MaxPathLength))
        return ArchivePathRule::TooLong;
    if (!std::strchr(path, '.')) return ArchivePathRule::HoldsNoPeriod;
    return ArchivePathRule::Kept;
}

bool IsArchiveFile(const char* path) {
    if (CheckArchivePath(path) != ArchivePathRule::Kept) return false;
    std::size_t length = std::strlen(path);
    char copy[MaxPathBytes + 1];
    std::memcpy(copy, path, length + 1);
    if (length > 0 && copy[length - 1] == '\\') copy[length - 1] = '\0';
    long attributes = QueryFileAttributes(copy);
    if (attributes != -1 && (attributes & FolderAttribute)) return false;

    PlatformFile file = OpenFileForReading(copy);
    if (file == NoFile) return false;
    std::uint8_t header[10];
    std::int32_t got = ReadFromFile(file, header, sizeof header);
    bool archive = false;
    if (got == 10 && HasSignature(header, 3, 4)) {
        archive = true;
    } else if (got >= 6 && header[0] == 'M' && header[1] == 'Z') {
        archive = HasArchiveAfterStub(file, header);
    }
    CloseFile(file);
    if (!archive && got >= 10) archive = HasReadableDirectory(copy);
    return archive;
}

int ReadFirstEntry(const char* path, DirectoryCursor* cursor) {
    cursor->DeclaredEntries = 0;
    cursor->EntriesRead = 0;
    cursor->LeadingBytes = 0;
    cursor->Disk = 0;
    cursor->DirectoryStart = 0;
    PlatformFile file = OpenFileForReading(path);
    if (file == NoFile) return -1;
    FileFacts facts{SizeOfFile(file), false};
    facts.StartsWithLocalHeader = facts.Size > 0 && SignatureAt(file, 0, 3, 4);
    EndRecord end{};
    if (facts.Size <= 0 || !FindEndRecord(file, facts, &end)) {
        // The first part of a split set: its end record is in the last one.
        bool firstPart = facts.Size > 0 && SignatureAt(file, 0, 7, 8);
        CloseFile(file);
        return firstPart ? SplitArchive : -1;
    }
    if (end.Disk != 0 || end.DirectoryDisk != 0) {
        CloseFile(file);
        cursor->Disk = end.Disk > end.DirectoryDisk ? end.Disk : end.DirectoryDisk;
        return SplitArchive;
    }
    if (end.Position < RecordFixedSize) {
        CloseFile(file);
        return -2;
    }
    cursor->DeclaredEntries = end.Entries;
    std::int64_t start;
    std::uint64_t shift;
    if (!LocateDirectory(file, facts, end, &start, &shift)) {
        // No directory record where the end record says: an empty directory
        // or a damaged one.
        CloseFile(file);
        if (!IsEmptyDirectory(facts, end)) return DirectoryDamaged;
        cursor->LeadingBytes = static_cast<std::uint64_t>(end.DirectoryEnd) - end.DirectoryOffset;
        return EndOfDirectory(cursor);
    }
    cursor->LeadingBytes = shift;
    cursor->DirectoryStart = static_cast<std::uint64_t>(start);
    if (!DirectoryFitsItsRecord(end, start)) {
        CloseFile(file);
        return DirectoryDamaged;
    }

    std::int64_t length = end.DirectoryEnd - start + 4;
    bool windowMode = length >= WindowModeSize;
    if (windowMode) length = WindowModeSize;
    std::size_t allocation =
        static_cast<std::size_t>(length) + 1 + (windowMode ? sizeof(WindowTail) : 0);
    auto* data = new (std::nothrow) std::uint8_t[allocation];
    if (!data) {
        CloseFile(file);
        return -1;
    }
    if (!ReadAt(file, start, data, static_cast<std::uint32_t>(length))) {
        delete[] data;
        CloseFile(file);
        return -1;
    }
    data[length] = 0;
    cursor->Data = data;
    cursor->Loaded = static_cast<std::uint16_t>(length);
    cursor->Position = 0;
    if (windowMode) {
        StoreTail(cursor, WindowTail{file, WindowModeSize});
    } else {
        CloseFile(file);
    }

    int result = ReadDirectoryRecord(cursor);
    if (result != 0) CloseDirectory(cursor);
    return result;
}

int ReadNextEntry(DirectoryCursor* cursor) {
    if (!cursor->Data) return -2;
    int result = ReadDirectoryRecord(cursor);
    if (result != 0) CloseDirectory(cursor);
    return result;
}

void CloseDirectory(DirectoryCursor* cursor) {
    if (!cursor->Data) return;
    if (InWindowMode(cursor)) CloseFile(LoadTail(cursor).File);
    delete[] cursor->Data;
    cursor->Data = nullptr;
}

// ---- Entry spans -----------------------------------------------------------------
// Each entry takes a span of the file: its local header with the name, its
// packed data and, with flag bit 3, the descriptor behind them. Spans that
// overlap give one run of bytes under several names (which is how archives
// that expand a thousandfold are built); a span that reaches the directory
// takes bytes that are no entry's. Writers put the entries one after the
// other in directory order, so the check is one pass with the end of the
// last span as its state; only a directory whose offsets do not ascend
// (allowed, and rare) has its spans sorted, 16 bytes an entry.

namespace {

struct Span {
    std::uint64_t Start; // the local header
    std::uint64_t End;   // the first byte behind the entry
};

// The span of the entry the cursor holds, as far as its record tells: the
// local extra field is left out, since its length is the local header's own
// (7-Zip writes a longer one in the directory), and a descriptor counts its
// smallest form, the CRC-32 and two 4-byte sizes. An end past 2^64 is the
// largest there is.
Span SpanOf(const DirectoryCursor& cursor) {
    const std::uint8_t* record = cursor.Data + cursor.RecordStart;
    const std::uint64_t fixed = static_cast<std::uint64_t>(LocalHeaderFixedSize) +
                                Read16(record + 28) + ((cursor.Flags & 0x0008) ? 12 : 0);
    std::uint64_t end = cursor.HeaderOffset + fixed;
    if (end < fixed) return Span{cursor.HeaderOffset, UINT64_MAX};
    end += cursor.PackedSize;
    return Span{cursor.HeaderOffset, end < cursor.PackedSize ? UINT64_MAX : end};
}

// Spans in the order of their starts: each must start where the one before
// it has ended, and the last end before the directory.
int SpansInOrderApart(const std::vector<Span>& spans, std::uint64_t directoryStart) {
    std::uint64_t reached = 0;
    for (const Span& span : spans) {
        if (span.Start < reached) return EntriesOverlap;
        reached = span.End;
    }
    return reached <= directoryStart ? 0 : EntriesOverlap;
}

// The check for a directory whose offsets do not ascend: every span kept,
// sorted, then checked in order; their starts, in order, go to *starts
// (null: nowhere). -1 when they cannot be kept.
int CheckSortedSpans(const char* path, std::vector<std::uint64_t>* starts,
                     std::uint64_t* directoryStart) {
    std::vector<Span> spans;
    DirectoryCursor cursor{};
    try {
        for (int result = ReadFirstEntry(path, &cursor); result == 0;
             result = ReadNextEntry(&cursor))
            spans.push_back(SpanOf(cursor));
    } catch (const std::bad_alloc&) {
        CloseDirectory(&cursor);
        return -1;
    }
    CloseDirectory(&cursor);
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.Start < b.Start; });
    *directoryStart = cursor.DirectoryStart;
    const int result = SpansInOrderApart(spans, cursor.DirectoryStart);
    if (result != 0 || !starts) return result;
    try {
        starts->reserve(spans.size());
        for (const Span& span : spans)
            starts->push_back(span.Start);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

} // namespace

namespace {

// CheckEntrySpans, saying in *ascending whether the offsets ascended.
int CheckSpans(const char* path, bool* ascending, std::vector<std::uint64_t>* sortedStarts,
               std::uint64_t* directoryStart) {
    DirectoryCursor cursor{};
    std::uint64_t reached = 0; // where the spans read so far end
    *ascending = true;
    int result = ReadFirstEntry(path, &cursor);
    while (result == 0) {
        const Span span = SpanOf(cursor);
        if (span.Start < reached) {
            *ascending = false;
            break;
        }
        reached = span.End;
        result = ReadNextEntry(&cursor);
    }
    CloseDirectory(&cursor);
    if (!*ascending) return CheckSortedSpans(path, sortedStarts, directoryStart);
    *directoryStart = cursor.DirectoryStart;
    return reached <= cursor.DirectoryStart || reached == 0 ? 0 : EntriesOverlap;
}

} // namespace

int CheckEntrySpans(const char* path) {
    bool ascending = true;
    std::uint64_t directoryStart = 0;
    return CheckSpans(path, &ascending, nullptr, &directoryStart);
}

EntryBounds::~EntryBounds() {
    CloseDirectory(&ahead_);
}

int EntryBounds::Open(const char* path) {
    bool ascending = true;
    const int result = CheckSpans(path, &ascending, &sortedStarts_, &directoryStart_);
    if (result != 0) return result;
    if (ascending) {
        // The walk that asks starts at the first record, and so does this
        // one: EndFor moves it past the asking entry.
        aheadOpen_ = ReadFirstEntry(path, &ahead_) == 0;
        ready_ = aheadOpen_;
        return 0;
    }
    ready_ = true;
    return 0;
}

std::uint64_t EntryBounds::EndFor(std::uint64_t headerOffset) {
    if (!ready_) return UINT64_MAX;
    if (!sortedStarts_.empty()) {
        const auto next =
            std::upper_bound(sortedStarts_.begin(), sortedStarts_.end(), headerOffset);
        return next == sortedStarts_.end() ? directoryStart_ : *next;
    }
    while (aheadOpen_ && ahead_.HeaderOffset <= headerOffset)
        aheadOpen_ = ReadNextEntry(&ahead_) == 0;
    return aheadOpen_ ? ahead_.HeaderOffset : directoryStart_;
}

RecordedEntry RecordedEntryOf(const DirectoryCursor& cursor) {
    const std::uint8_t* record = cursor.Data + cursor.RecordStart;
    return RecordedEntry{record + RecordFixedSize, Read16(record + 28), cursor.Checksum,
                         cursor.PackedSize,        cursor.Size,         UINT64_MAX};
}

bool RecordMarksFolder(const DirectoryCursor& cursor) {
    const std::uint8_t* record = cursor.Data + cursor.RecordStart;
    const std::uint8_t host = record[5];
    const bool dosAttributes = host == 0 || host == 10 || host == 11 || host == 14;
    return dosAttributes && (record[38] & FolderAttribute) != 0;
}
