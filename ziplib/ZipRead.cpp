// The archive directory reader. Everything it keeps lives in the caller's
// DirectoryCursor, so any number of walks may be open at once.
//
// Format notes:
// - The end-of-central-directory record (22 bytes plus a comment) is found by
//   searching backwards from the end of the file in 4096-byte windows that
//   overlap by 22 bytes; the signature nearest the end wins.
// - The directory is never measured by the end record's size field: it runs
//   from its start offset up to the end record, whose 4 signature bytes are
//   loaded with it and stop the walk.
// - A directory of 64000 bytes or more is read through a 64000-byte window
//   that slides forward. The open archive file and the count of bytes that
//   the window really holds travel in the same allocation, behind the spare
//   byte, because the cursor has no field for them.
#include "ZipRead.h"

#include "platform.h"

#include <cstring>
#include <new>

namespace {

constexpr std::int64_t SearchWindow = 4096;
constexpr std::int64_t EndRecordSize = 22;
constexpr std::int64_t RecordFixedSize = 46;
constexpr std::uint16_t WindowModeSize = 64000;

// What a cursor in window mode keeps behind its spare byte.
struct WindowTail {
    PlatformFile File;   // the archive, open for the next slide
    std::uint16_t Valid; // bytes of Data actually read from the archive
};

std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool HasSignature(const std::uint8_t* p, std::uint8_t third, std::uint8_t fourth) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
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

void CopyName(DirectoryCursor* cursor, const std::uint8_t* name, std::uint32_t length) {
    std::uint32_t i = 0;
    for (; i < length && i < static_cast<std::uint32_t>(MaxPathLength) && name[i] != 0; ++i) {
        char c = static_cast<char>(name[i]);
        cursor->Name[i] = c == '/' ? '\\' : c;
    }
    cursor->Name[i] = '\0';
}

// Reads the record at Position into the cursor: 0, or 1 when the walk ends.
int ReadDirectoryRecord(DirectoryCursor* cursor) {
    std::uint32_t remaining = ValidBytes(cursor) - cursor->Position;
    if (InWindowMode(cursor)) {
        const std::uint8_t* record = cursor->Data + cursor->Position;
        if (remaining < RecordFixedSize || remaining < RecordLength(record)) {
            if (!SlideWindow(cursor)) return 1;
            remaining = ValidBytes(cursor);
        }
    }
    const std::uint8_t* record = cursor->Data + cursor->Position;
    if (remaining >= 4 && HasSignature(record, 5, 6)) return 1;
    if (remaining < RecordFixedSize || !HasSignature(record, 1, 2)) return 1;
    std::uint32_t length = RecordLength(record);
    if (remaining < length) return 1;

    std::uint8_t hostSystem = record[5];
    cursor->Flags = Read16(record + 8);
    cursor->Method = Read16(record + 10);
    cursor->DosDateTime = Read32(record + 12);
    cursor->Checksum = Read32(record + 16);
    cursor->PackedSize = Read32(record + 20);
    cursor->Size = Read32(record + 24);
    cursor->Attributes = hostSystem == 0 ? record[38] : 0;
    cursor->HeaderOffset = Read32(record + 42);
    CopyName(cursor, record + RecordFixedSize, Read16(record + 28));
    cursor->Position = static_cast<std::uint16_t>(cursor->Position + length);
    return 0;
}

// Offset of the end record in the file, or -1 when there is none.
std::int64_t FindEndRecord(PlatformFile file, std::int64_t size, std::uint32_t* directoryOffset) {
    std::int64_t length = size > SearchWindow ? SearchWindow : size;
    std::int64_t start = size - length;
    auto* window = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length) + 1];
    if (!window) return -1;
    std::int64_t found = -1;
    for (;;) {
        if (!SeekInFile(file, start) ||
            ReadFromFile(file, window, static_cast<std::uint32_t>(length)) != length) {
            break;
        }
        for (std::int64_t i = length - EndRecordSize; i >= 0; --i) {
            if (HasSignature(window + i, 5, 6)) {
                found = start + i;
                *directoryOffset = Read32(window + i + 16);
                break;
            }
        }
        if (found >= 0 || start == 0) break;
        start -= length - EndRecordSize;
        if (start < 0) start = 0;
    }
    delete[] window;
    return found;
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

} // namespace

bool IsArchiveFile(const char* path) {
    std::size_t length = std::strlen(path);
    if (length > static_cast<std::size_t>(MaxPathLength)) return false;
    if (!std::strchr(path, '.')) return false;
    char copy[MaxPathLength + 1];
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
    return archive;
}

int ReadFirstEntry(const char* path, DirectoryCursor* cursor) {
    PlatformFile file = OpenFileForReading(path);
    if (file == NoFile) return -1;
    std::int64_t size = SizeOfFile(file);
    std::uint32_t directoryOffset = 0;
    std::int64_t endRecord = size > 0 ? FindEndRecord(file, size, &directoryOffset) : -1;
    if (endRecord < 0) {
        CloseFile(file);
        return -1;
    }
    if (endRecord < RecordFixedSize) {
        CloseFile(file);
        return -2;
    }
    // A directory that claims to start behind its own end record holds no
    // record that could be read.
    if (directoryOffset > endRecord) {
        CloseFile(file);
        return 1;
    }

    std::int64_t length = endRecord - directoryOffset + 4;
    bool windowMode = length >= WindowModeSize;
    if (windowMode) length = WindowModeSize;
    std::size_t allocation =
        static_cast<std::size_t>(length) + 1 + (windowMode ? sizeof(WindowTail) : 0);
    auto* data = new (std::nothrow) std::uint8_t[allocation];
    if (!data) {
        CloseFile(file);
        return -1;
    }
    if (!SeekInFile(file, directoryOffset) ||
        ReadFromFile(file, data, static_cast<std::uint32_t>(length)) != length) {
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
