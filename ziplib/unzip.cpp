// The entry extraction driver and the shared decoder state. The driver reads
// one entry's local header, prepares the output file, runs the decoder for
// the method (or copies a stored entry itself), checks the CRC-32 and stamps
// the file. Decoders take input and give output only through Decoder and the
// small operations below.
//
// Format notes:
// - Local header, 30 bytes: signature "PK" 3 4, version (2), flags (2),
//   method (2), MS-DOS time (2) and date (2), CRC-32 (4), compressed size (4),
//   uncompressed size (4), name length (2), extra length (2); the data follow
//   the name and the extra field.
// - Flag bit 3: CRC and sizes follow the data in a descriptor, "PK" 7 8, CRC,
//   compressed size, uncompressed size. A deflated or imploded entry finds
//   its own end; a stored entry whose header sizes are 0 does not, so its end
//   is the first descriptor that matches the bytes before it.
// - Sizes of 0xFFFFFFFF stand for the 64-bit sizes of a ZIP64 extra field
//   (tag 1: uncompressed, then compressed size). An entry whose local header
//   carries that field has a descriptor with 8-byte sizes, also when its
//   header's sizes are 0 or small.
// - The declared uncompressed size holds: without a descriptor the entry
//   may give no more and no fewer bytes than its header says (FlushWindow
//   stops writing at that size), with one exactly what the descriptor says.
// - An encrypted entry (flag bit 0) starts its data with a 12-byte
//   encryption header, counted in its compressed size; the descriptor
//   behind the data is not encrypted. Method 99 is AES encryption, whose
//   real method is in the extra field.
#include "unzip.h"

#include "crc32.h"
#include "decoders.h"
#include "littleendian.h"
#include "platform.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

DecoderState MakeIdleState() {
    DecoderState state{};
    state.InLast = -1;
    state.WriteLimit = -1;
    state.ArchiveFile = NoFile;
    state.OutputFile = NoFile;
    state.ReadAheadOffset = -1;
    state.ReadAheadFile = NoFile;
    return state;
}

} // namespace

DecoderState Decoder = MakeIdleState();
DriverExtensions Extensions = {};

const std::uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                   0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                   0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

namespace {

constexpr int LocalHeaderSize = 30;
constexpr std::uint32_t StaleBusyMilliseconds = 30000;
constexpr std::uint16_t AbortAnswer = 0xFFFF;
constexpr std::uint16_t DescriptorFlag = 0x0008;
// The smallest data descriptor: CRC-32 and two 4-byte sizes, no signature.
constexpr std::uint64_t MinimalDescriptorSize = 12;
constexpr std::int32_t EncryptionHeaderSize = 12;
constexpr std::uint16_t DirectoryAttribute = 0x10;

void KeepReadAheadFor(PlatformFile archive); // keeps a held archive's block, forgets others
void ForgetReadAhead(std::int64_t offset);
bool ReadArchiveAt(std::int64_t offset, std::uint8_t* out, std::int32_t count);
bool RestartReadAheadAt(std::int64_t offset);
// Readies the write-behind, and the read-ahead to hand out the entry's data
// from dataOffset; a stored copy, which reads the file itself, also finds
// the file there. False when the archive cannot be positioned.
bool StartBlockIo(std::int64_t dataOffset, bool storedCopy);
bool FinishOutput();                        // writes out what waits in the write-behind

// ---- Releasing what an extraction holds ------------------------------------

void ReleaseWindow() {
    delete[] Decoder.Window;
    Decoder.Window = nullptr;
}

// Readies a zero-filled window for the entry. The window of a held archive
// is kept from one entry to the next (Finish), and only what the last entry
// may have written is cleared again: a small entry costs a small clearing.
bool TakeWindow() {
    if (Decoder.Window) {
        std::memset(Decoder.Window, 0, Decoder.WindowDirty);
    } else {
        Decoder.Window = new (std::nothrow) std::uint8_t[WindowSize]();
        if (!Decoder.Window) return false;
    }
    Decoder.WindowDirty = WindowSize; // until the entry is known to have written less
    return true;
}

void CloseArchive() {
    if (!Decoder.ArchiveBorrowed) CloseFile(Decoder.ArchiveFile);
    Decoder.ArchiveFile = NoFile;
}

void CloseOutput() {
    CloseFile(Decoder.OutputFile);
    Decoder.OutputFile = NoFile;
}

// Ends an extraction: every file closed, the window released (kept for the
// next entry of a held archive), the mark off.
int Finish(int result) {
    Decoder.Decrypting = false;
    CloseOutput();
    CloseArchive();
    if (!Decoder.ArchiveBorrowed) ReleaseWindow();
    Decoder.ArchiveBorrowed = false;
    Decoder.Sink = false;
    Decoder.Busy = false;
    return result;
}

// A mark left by an extraction that has not pumped messages for 30 s belongs
// to one that will never finish.
bool BusyMarkIsStale() {
    if (Decoder.LastPumpTick == 0) return false;
    std::int64_t elapsed = static_cast<std::int64_t>(TickCount()) - Decoder.LastPumpTick;
    if (elapsed < 0) elapsed = -elapsed;
    return elapsed > StaleBusyMilliseconds;
}

// Sends the percentage to the notification window; true when it asked for
// an abort.
bool NotifyWindowOf(std::int16_t percent) {
    std::uint16_t value = static_cast<std::uint16_t>(percent);
    SendProgressNotification(Decoder.NotifyWindow, Decoder.NotifyId, &value);
    return value == AbortAnswer;
}

// ---- Stored entries whose sizes follow the data ----------------------------

constexpr std::int64_t StoredEndMissing = -1;
constexpr std::int64_t StoredScanAborted = -2;

// Length of the stored data that start at dataOffset: the distance to the
// first "PK" 7 8 descriptor whose CRC-32 and both sizes (8 bytes each for a
// ZIP64 entry) describe the bytes before it (the compressed size counts the
// encryption header too); StoredEndMissing when there is none. A false signature inside the data
// does not match, because its fields do not describe what precedes it. The scan may run through the
// rest of a large archive, so it pumps messages and reports progress (against the rest of the file)
// after every chunk, and stops with StoredScanAborted on request.
std::int64_t FindStoredDataEnd(std::int64_t dataOffset, bool zip64, std::uint32_t* checksum) {
    const std::int64_t headerBytes = Decoder.Decrypting ? EncryptionHeaderSize : 0;
    const std::uint32_t DescriptorSize = zip64 ? 24 : 16;
    constexpr std::uint32_t ChunkSize = WindowSize;
    const std::int64_t LongestEntry = 0x7FFFFFFF - DescriptorSize;
    if (!SeekInFile(Decoder.ArchiveFile, dataOffset)) return StoredEndMissing;
    std::int64_t rest = SizeOfFile(Decoder.ArchiveFile) - dataOffset;
    Decoder.CompressedSize =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(rest, 0, 0x7FFFFFFF));
    Decoder.BytesRead = 0;
    std::vector<std::uint8_t> buffer(ChunkSize + DescriptorSize);
    std::uint32_t have = 0;
    std::uint32_t position = 0;
    bool atEnd = false;
    std::uint32_t crc = 0xFFFFFFFF;
    std::int64_t length = 0;
    for (;;) {
        if (have - position < DescriptorSize) {
            if (atEnd) return StoredEndMissing;
            std::memmove(buffer.data(), buffer.data() + position, have - position);
            have -= position;
            position = 0;
            PumpMessages();
            Decoder.BytesRead =
                static_cast<std::int32_t>(std::min<std::int64_t>(length, 0x7FFFFFFF));
            ReportProgress();
            if (Decoder.AbortRequested) return StoredScanAborted;
            std::int32_t got = ReadFromFile(Decoder.ArchiveFile, buffer.data() + have,
                                            static_cast<std::uint32_t>(buffer.size()) - have);
            if (got < 0) return StoredEndMissing;
            if (got == 0) atEnd = true;
            have += static_cast<std::uint32_t>(got);
            continue;
        }
        const std::uint8_t* p = buffer.data() + position;
        const std::int64_t packed = length + headerBytes;
        bool sizesMatch = zip64 ? Read64(p + 8) == static_cast<std::uint64_t>(packed) &&
                                      Read64(p + 16) == static_cast<std::uint64_t>(length)
                                : Read32(p + 8) == packed && Read32(p + 12) == length;
        if (p[0] == 'P' && p[1] == 'K' && p[2] == 7 && p[3] == 8 && Read32(p + 4) == ~crc &&
            sizesMatch) {
            *checksum = ~crc;
            return length;
        }
        std::uint8_t plain = *p;
        if (Decoder.Decrypting) Extensions.Decrypt(&plain, 1);
        crc = (crc >> 8) ^ Crc32Table[(crc ^ plain) & 0xFF];
        ++position;
        if (++length > LongestEntry) return StoredEndMissing;
    }
}

// A stored entry whose sizes follow the data: finds its end, then copies it.
int CopyStoredOfUnknownLength(std::int64_t dataOffset, bool zip64, std::uint32_t* checksum) {
    std::int64_t length = FindStoredDataEnd(dataOffset, zip64, checksum);
    if (length == StoredScanAborted) return uzAborted;
    if (length < 0 || !SeekInFile(Decoder.ArchiveFile, dataOffset)) return uzCorrupt;
    if (Decoder.Decrypting) Extensions.RewindDecryption();
    Decoder.CompressedSize = static_cast<std::int32_t>(length);
    Decoder.UncompressedSize = Decoder.CompressedSize;
    Decoder.BytesRead = 0;
    return CopyStored();
}

// ---- ZIP64 sizes ---------------------------------------------------------------

constexpr std::uint64_t Escape32 = 0xFFFFFFFF;

// Reads the local header's extra field. Notes whether it holds a ZIP64
// block, which gives the data descriptor 8-byte sizes whatever the header's
// sizes are, and replaces the sizes that hold 0xFFFFFFFF by the block's.
// The field's bytes stay in extra. False when the extra field cannot be
// read or lacks a size it must give.
bool ReadLocalExtra(std::int32_t headerOffset, std::uint16_t nameLength, std::uint16_t extraLength,
                    bool* zip64, std::uint64_t* compressedSize, std::uint64_t* uncompressedSize,
                    std::vector<std::uint8_t>& extra) {
    *zip64 = *compressedSize == Escape32 || *uncompressedSize == Escape32;
    if (extraLength == 0) return !*zip64;
    extra.resize(extraLength);
    std::int64_t extraOffset =
        static_cast<std::int64_t>(headerOffset) + LocalHeaderSize + nameLength;
    if (!ReadArchiveAt(extraOffset, extra.data(), extraLength)) return false;
    std::uint32_t blockSize = 0;
    if (FindExtraBlock(extra.data(), extraLength, Zip64ExtraTag, &blockSize)) *zip64 = true;
    std::uint64_t* const fields[3] = {uncompressedSize, compressedSize, nullptr};
    return ReadZip64Fields(extra.data(), extraLength, fields);
}

// ---- Output file preparation ----------------------------------------------

// Splits the buffer at its next backslash, in place: returns the component
// before it and moves *rest behind it, or returns null when what remains is
// the last component (the file name).
char* NextPathPart(char** rest) {
    char* part = *rest;
    char* backslash = std::strchr(part, '\\');
    if (!backslash) return nullptr;
    *backslash = '\0';
    *rest = backslash + 1;
    return part;
}

// Enters, or makes and enters, every folder of the path in buffer (which is
// split in place) and leaves the current folder at the deepest one reached.
// A leading "x:" starts at that drive's root, an empty first component at the
// root of the current drive; empty components further on are skipped. Returns
// the last component when every folder was reached, else null.
char* MakeFoldersAlong(char* buffer) {
    char* rest = buffer;
    char* part = NextPathPart(&rest);
    if (part && part[0] != '\0' && part[1] == ':') {
        char root[] = "c:\\";
        root[0] = part[0];
        if (!EnterFolder(root)) return nullptr;
        part = NextPathPart(&rest);
    } else if (part && part[0] == '\0') {
        if (!EnterFolder("\\")) return nullptr;
        part = NextPathPart(&rest);
    }
    for (; part; part = NextPathPart(&rest)) {
        if (part[0] == '\0') continue;
        if (EnterFolder(part)) continue;
        if (!MakeFolder(part) || !EnterFolder(part)) return nullptr;
    }
    return rest;
}

enum class Prepared { File, Folders, Failed, Nothing };

// Where an entry's file was made: its target as a path that works from the
// current folder after the walk, and its temporary name as a path in
// outputPath's folder, as the caller names that folder (Reported). The
// temporary name's working path is the tail of Reported: all of it, or its
// last component once the walk has moved into the file's folder.
struct MadeOutput {
    char Target[MaxPathBytes + 1];
    char Reported[MaxPathBytes + 1];
    std::size_t TemporaryAt = 0;

    const char* Temporary() const { return Reported + TemporaryAt; }
};

constexpr char TemporaryPrefix[] = "~tq";
constexpr char TemporaryExtension[] = ".tmp";
constexpr std::size_t TemporaryNameLength = 15; // "~tq" + 8 hex digits + ".tmp"
// Names tried before a creation gives up on finding one that is free: with
// 2^32 of them, only names planted on purpose can take so many in a row.
constexpr int TemporaryNameTries = 16;

// Writes a fresh temporary name, of 8 random hexadecimal digits
// (TemporaryNameLength characters and the terminator), to out. Random, so
// that nobody can plant something at it ahead of the extraction; false when
// the system gives no random bytes.
bool FreshTemporaryName(char* out) {
    std::uint32_t value = 0;
    if (!FillRandomBytes(&value, sizeof value)) return false;
    std::memcpy(out, TemporaryPrefix, 3);
    for (int i = 0; i < 8; ++i)
        out[3 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 15];
    std::memcpy(out + 11, TemporaryExtension, sizeof TemporaryExtension);
    return true;
}

// True when the path is within the limit, counted as Windows counts it.
bool PathFits(const char* path) {
    return std::strlen(path) <= static_cast<std::size_t>(MaxPathBytes) &&
           PathLengthInCharacters(path) <= static_cast<std::size_t>(MaxPathLength);
}

// Creates a new file under a fresh temporary name in the folder of path (up
// to its last '\') and writes that file's path to out. With fromItsFolder
// the file is created through its name alone, the folder being the current
// one; out still holds the whole path. A name that something already has is
// left alone and another one tried. NoFile on failure, with the OS error in
// *osError (0 when the path would pass MaxPathLength or the system gave no
// random name; NameTakenError when every name tried was taken).
PlatformFile CreateUnderFreshName(const char* path, bool fromItsFolder,
                                  char (&out)[MaxPathBytes + 1], int* osError) {
    *osError = 0;
    const char* backslash = std::strrchr(path, '\\');
    const std::size_t folderLength = backslash ? static_cast<std::size_t>(backslash - path) + 1 : 0;
    if (folderLength + TemporaryNameLength > static_cast<std::size_t>(MaxPathBytes)) return NoFile;
    std::memmove(out, path, folderLength);
    for (int i = 0; i < TemporaryNameTries; ++i) {
        if (!FreshTemporaryName(out + folderLength) || !PathFits(out)) {
            *osError = 0;
            return NoFile;
        }
        const PlatformFile file =
            CreateFileForWriting(fromItsFolder ? out + folderLength : out, osError);
        if (file != NoFile || *osError != NameTakenError) return file;
    }
    return NoFile;
}

// Creates the output's temporary file (making missing folders on the way)
// and notes it and the target in made, or makes the folders of a directory
// entry.
Prepared PrepareOutput(const char* outputPath, std::uint16_t attributes, MadeOutput& made) {
    std::size_t length = std::strlen(outputPath);
    bool appendBackslash =
        (attributes & DirectoryAttribute) && length > 0 && outputPath[length - 1] != '\\';
    if (length == 0 || length + (appendBackslash ? 1 : 0) > static_cast<std::size_t>(MaxPathBytes))
        return Prepared::Failed;
    char buffer[MaxPathBytes + 1];
    std::memcpy(buffer, outputPath, length + 1);
    if (appendBackslash) {
        buffer[length++] = '\\';
        buffer[length] = '\0';
    }
    bool directoryEntry = buffer[length - 1] == '\\';
    if (!PathFits(buffer)) return Prepared::Failed;

    int osError = 0;
    if (!directoryEntry) {
        Decoder.OutputFile = CreateUnderFreshName(buffer, false, made.Reported, &osError);
        if (Decoder.OutputFile != NoFile) {
            made.TemporaryAt = 0;
            std::memcpy(made.Target, buffer, length + 1);
            return Prepared::File;
        }
        if (osError != PathNotFoundError) return Prepared::Failed;
    }

    char* fileName = MakeFoldersAlong(buffer);
    if (directoryEntry) return Prepared::Folders;
    // The walk has moved into the file's folder, so the name alone is the
    // path that works whether the original one was relative or absolute.
    if (!fileName) return Prepared::Failed;
    Decoder.OutputFile = CreateUnderFreshName(outputPath, true, made.Reported, &osError);
    if (Decoder.OutputFile == NoFile) return Prepared::Failed;
    made.TemporaryAt = std::strlen(made.Reported) - TemporaryNameLength;
    std::strcpy(made.Target, fileName);
    return Prepared::File;
}

// Deletes a failed entry's temporary file; the caller cannot go on
// unaware when it stays.
void DeleteTemporaryFile(const char* path) {
    if (!DeleteNamedFile(path)) throw ZipOutputDeleteError("cannot delete the partial output");
}

// ---- Decoding ---------------------------------------------------------------

int RunDecoder(int method) {
    switch (method) {
    case 0:
        return CopyStored();
    case 1:
        return ExpandShrunk();
    case 2:
    case 3:
    case 4:
    case 5:
        return ExpandReduced(method);
    case 6:
        return ExpandImploded();
    case 8:
        return Inflate();
    default:
        return uzMethodUnsupported;
    }
}

constexpr std::uint32_t DescriptorSignature = 0x08074b50; // "PK" 7 8

// The next four bytes of the bit reader, little-endian.
std::uint32_t ReadDescriptorWord() {
    NeedBits(16);
    std::uint32_t low = Decoder.BitBuf & BitMask[16];
    DropBits(16);
    NeedBits(16);
    std::uint32_t high = Decoder.BitBuf & BitMask[16];
    DropBits(16);
    return low | (high << 16);
}

// Reads the CRC-32 and the two sizes of the data descriptor behind the data; an entry with ZIP64
// sizes has 8-byte sizes there. The stored copy bypasses InBuf and leaves the archive positioned
// behind the data, so the reader starts empty; other decoders leave whole descriptor bytes in
// BitBuf, except that those of an encrypted entry went through the
// decryption: the reader then starts empty at the first byte the decoder
// left, which it finds in the archive. False when the archive ends before
// the descriptor does.
bool ReadDescriptor(int method, bool zip64, std::int64_t dataOffset, std::uint32_t* checksum,
                    std::uint64_t* packed, std::uint64_t* size) {
    if (method != 0 && Decoder.Decrypting) {
        DropBits(Decoder.BitCount % 8);
        const std::int64_t unused = Decoder.InLast + 1 - Decoder.InPos + Decoder.BitCount / 8;
        if (!RestartReadAheadAt(dataOffset + Decoder.BytesRead - unused)) return false;
        method = 0;
    } else if (method == 0 && !RestartReadAheadAt(dataOffset + Decoder.BytesRead)) {
        // The stored copy read the file itself: the descriptor follows the
        // bytes it took.
        return false;
    }
    Decoder.Decrypting = false;
    if (method == 0) {
        Decoder.InPos = 0;
        Decoder.InLast = -1;
        Decoder.WinPos = 0;
        Decoder.BitCount = 0;
        Decoder.BitBuf = 0;
    } else {
        DropBits(Decoder.BitCount % 8);
    }
    bool wasExhausted = Decoder.InputExhausted;
    Decoder.ReadingDescriptor = true;
    // The descriptor's signature is optional: without it the checksum comes first.
    std::uint32_t value = ReadDescriptorWord();
    if (value == DescriptorSignature) value = ReadDescriptorWord();
    *checksum = value;
    if (zip64) {
        *packed = ReadDescriptorWord();
        *packed |= static_cast<std::uint64_t>(ReadDescriptorWord()) << 32;
        *size = ReadDescriptorWord();
        *size |= static_cast<std::uint64_t>(ReadDescriptorWord()) << 32;
    } else {
        *packed = ReadDescriptorWord();
        *size = ReadDescriptorWord();
    }
    Decoder.ReadingDescriptor = false;
    return wasExhausted || !Decoder.InputExhausted;
}

// ---- Holding the entry to its record ------------------------------------------

constexpr std::uint16_t StrongEncryptionTag = 0x0017;

// PKWARE's strong encryption: flag bit 6, or its header in the extra field.
bool IsStrongEncryption(std::uint16_t flags, const std::vector<std::uint8_t>& extra) {
    std::uint32_t size = 0;
    return (flags & StrongEncryptionFlag) != 0 ||
           FindExtraBlock(extra.data(), static_cast<std::uint32_t>(extra.size()),
                          StrongEncryptionTag, &size) != nullptr;
}

// True when the local header's name, behind its 30 bytes at headerOffset, is
// the record's, '/' and '\' taken alike.
bool LocalNameIsRecorded(std::int32_t headerOffset, std::uint16_t nameLength) {
    const RecordedEntry& record = *Decoder.Expected;
    if (nameLength != record.NameLength) return false;
    std::vector<std::uint8_t> name(nameLength);
    if (nameLength != 0 && !ReadArchiveAt(static_cast<std::int64_t>(headerOffset) + LocalHeaderSize,
                                          name.data(), nameLength)) {
        return false;
    }
    for (std::uint16_t i = 0; i < nameLength; ++i) {
        const std::uint8_t local = name[i] == '\\' ? '/' : name[i];
        const std::uint8_t recorded = record.Name[i] == '\\' ? '/' : record.Name[i];
        if (local != recorded) return false;
    }
    return true;
}

// A local header that gives its sizes as 0xFFFFFFFF without the ZIP64 field
// they stand for, and leaves CRC and sizes to a descriptor: a streaming
// writer that did not know them yet. Its record has them; the descriptor is
// then one of ZIP64 form, as the escapes announce. False for any other
// header, and without a record.
bool TakeRecordedSizes(std::uint16_t flags, const std::vector<std::uint8_t>& extra,
                       std::uint64_t* compressedSize, std::uint64_t* uncompressedSize) {
    std::uint32_t size = 0;
    if (!Decoder.Expected || (flags & DescriptorFlag) == 0 || *compressedSize != Escape32 ||
        *uncompressedSize != Escape32 ||
        FindExtraBlock(extra.data(), static_cast<std::uint32_t>(extra.size()), Zip64ExtraTag,
                       &size)) {
        return false;
    }
    *compressedSize = Decoder.Expected->PackedSize;
    *uncompressedSize = Decoder.Expected->Size;
    return true;
}

// The bytes of the entry's data the decoder took: a decoder that finds its
// own end leaves unread bytes in InBuf and whole bytes in BitBuf. An
// encrypted entry's header is not counted.
std::int64_t DataBytesTaken(int method) {
    if (method == 0) return Decoder.BytesRead;
    const std::int64_t unused = Decoder.InLast + 1 - Decoder.InPos + Decoder.BitCount / 8;
    return Decoder.BytesRead - unused;
}

// What the decoded entry must have of its record: its CRC-32 (Crc is final)
// and size, the packed size that the local header or the descriptor gave,
// and no byte taken beyond the record's packed size. uzOk or
// uzRecordMismatch.
int AgreesWithRecord(std::uint64_t packedSize, std::int64_t packedTaken) {
    const RecordedEntry& record = *Decoder.Expected;
    const bool agrees = Decoder.Crc == record.Checksum &&
                        static_cast<std::uint64_t>(Decoder.Written) == record.Size &&
                        packedSize == record.PackedSize &&
                        static_cast<std::uint64_t>(packedTaken) <= record.PackedSize;
    return agrees ? uzOk : uzRecordMismatch;
}

// True when the entry's data, at dataOffset and as long as the record
// gives them, and its smallest descriptor end by the record's bound: a
// local extra field longer than the room behind the record's span would
// otherwise hand the entry bytes that another entry's span holds.
bool StaysInItsSpan(std::int64_t dataOffset, std::uint16_t flags) {
    const RecordedEntry& record = *Decoder.Expected;
    const std::uint64_t tail = (flags & DescriptorFlag) ? MinimalDescriptorSize : 0;
    const std::uint64_t start = static_cast<std::uint64_t>(dataOffset) + tail;
    return record.PackedSize <= record.BytesEnd && start <= record.BytesEnd - record.PackedSize;
}

} // namespace

void ExpectRecord(const RecordedEntry* record) {
    Decoder.Expected = record;
}

// ---- The driver ---------------------------------------------------------------

LocalDateTime SplitDosDateTime(std::uint32_t dosDateTime) {
    std::uint32_t time = dosDateTime & 0xFFFF;
    std::uint32_t date = dosDateTime >> 16;
    LocalDateTime local;
    local.Year = static_cast<int>((date >> 9) + 1980);
    local.Month = static_cast<int>((date >> 5) & 15);
    local.Day = static_cast<int>(date & 31);
    local.Hour = static_cast<int>(time >> 11);
    local.Minute = static_cast<int>((time >> 5) & 63);
    local.Second = static_cast<int>((time & 31) * 2);
    return local;
}

namespace {

// Where an entry's bytes come from and where they go: the archive by its
// path, or the caller's open file (heldArchive); into a file, or, with
// sink, into nothing.
struct EntrySource {
    const char* ArchivePath;
    PlatformFile HeldArchive;
    bool Sink;
};

// The driver proper: extracts the entry into made.Temporary() (a file entry,
// *madeFile set) or makes its folders; with a sink, only decodes and checks
// it. On any result but uzOk no temporary file is left.
int ExtractEntry(const EntrySource& source, const char* outputPath, std::uint16_t attributes,
                 std::int32_t headerOffset, std::uintptr_t notifyWindow, std::uint16_t notifyId,
                 MadeOutput& made, bool* madeFile) {
    *madeFile = false;
    Decoder.AbortRequested = false;
    if (Decoder.Busy) {
        if (!BusyMarkIsStale()) return uzBusy;
        Decoder.Busy = false;
    }
    Decoder.Busy = true;
    Decoder.Sink = source.Sink;
    Decoder.ArchiveBorrowed = source.HeldArchive != NoFile;
    if (!TakeWindow()) return Finish(uzOutputError);

    Decoder.ArchiveFile =
        Decoder.ArchiveBorrowed ? source.HeldArchive : OpenFileForReading(source.ArchivePath);
    if (Decoder.ArchiveFile == NoFile) return Finish(uzInputError);
    KeepReadAheadFor(Decoder.ArchiveBorrowed ? Decoder.ArchiveFile : NoFile);
    std::uint8_t* header = Decoder.InBuf;
    if (!ReadArchiveAt(headerOffset, header, LocalHeaderSize) || header[0] != 'P' ||
        header[1] != 'K' || header[2] != 3 || header[3] != 4) {
        return Finish(uzCorrupt);
    }
    std::uint16_t nameLength = Read16(header + 26);
    std::uint16_t extraLength = Read16(header + 28);
    if (Decoder.Expected && !LocalNameIsRecorded(headerOffset, nameLength))
        return Finish(uzNameMismatch);
    std::int64_t dataOffset =
        static_cast<std::int64_t>(headerOffset) + LocalHeaderSize + nameLength + extraLength;
    std::uint16_t flags = Read16(header + 6);
    if (Decoder.Expected && !StaysInItsSpan(dataOffset, flags)) return Finish(uzOutOfSpan);
    std::uint16_t method = Read16(header + 8);
    std::uint32_t dosDateTime = Read32(header + 10);
    std::uint32_t expectedCrc = Read32(header + 14);
    std::uint64_t compressedSize = Read32(header + 18);
    std::uint64_t uncompressedSize = Read32(header + 22);
    bool zip64 = false;
    std::vector<std::uint8_t> extra;
    if (!ReadLocalExtra(headerOffset, nameLength, extraLength, &zip64, &compressedSize,
                        &uncompressedSize, extra) &&
        !TakeRecordedSizes(flags, extra, &compressedSize, &uncompressedSize)) {
        return Finish(uzCorrupt);
    }
    bool described = (flags & DescriptorFlag) != 0;
    bool sizesFollow = described && compressedSize == 0;
    bool encrypted = (flags & EncryptedEntryFlag) != 0;
    const std::uint64_t headerPackedSize = compressedSize; // with the encryption header
    if (encrypted && IsStrongEncryption(flags, extra)) return Finish(uzStrongEncrypted);
    if (encrypted && method == AesMethod) return Finish(uzAesEncrypted);
    if (method >= 32 || ((SupportedMethods >> method) & 1) == 0) return Finish(uzMethodUnsupported);
    if (encrypted && !Extensions.StartDecryption) return Finish(uzEncrypted);
    if (!sizesFollow && (compressedSize >= static_cast<std::uint64_t>(DeferredSizeMarker) ||
                         uncompressedSize >= static_cast<std::uint64_t>(DeferredSizeMarker))) {
        return Finish(uzTooLarge);
    }
    if (encrypted) {
        // The header is checked before the output exists, so that a wrong
        // password leaves nothing behind.
        std::uint8_t cryptHeader[EncryptionHeaderSize];
        if ((!sizesFollow && compressedSize < static_cast<std::uint64_t>(EncryptionHeaderSize)) ||
            !ReadArchiveAt(dataOffset, cryptHeader, EncryptionHeaderSize)) {
            return Finish(uzCorrupt);
        }
        const std::uint8_t checkByte =
            static_cast<std::uint8_t>(described ? dosDateTime >> 8 : expectedCrc >> 24);
        const int started = Extensions.StartDecryption(cryptHeader, checkByte, headerOffset, flags);
        if (started != uzOk) return Finish(started);
        Decoder.Decrypting = true;
        dataOffset += EncryptionHeaderSize;
        if (!sizesFollow) compressedSize -= EncryptionHeaderSize;
    }
    Decoder.EntryFlags = flags;
    Decoder.CompressedSize = static_cast<std::int32_t>(compressedSize);
    Decoder.UncompressedSize = static_cast<std::int32_t>(uncompressedSize);
    if (sizesFollow) {
        Decoder.CompressedSize = DeferredSizeMarker;
        Decoder.UncompressedSize = DeferredSizeMarker;
        expectedCrc = 0;
    }
    Decoder.BytesRead = 0;
    Decoder.Written = 0;
    Decoder.WriteLimit = described ? -1 : static_cast<std::int64_t>(uncompressedSize);
    Decoder.LimitPassed = false;
    if (!StartBlockIo(dataOffset, method == 0)) return Finish(uzCorrupt);

    switch (Decoder.Sink ? Prepared::Nothing : PrepareOutput(outputPath, attributes, made)) {
    case Prepared::Failed:
        return Finish(uzOutputError);
    case Prepared::Folders:
        return Finish(uzOk);
    case Prepared::File:
    case Prepared::Nothing:
        break;
    }

    Decoder.InputExhausted = false;
    Decoder.NotifyWindow = notifyWindow;
    Decoder.NotifyId = static_cast<std::int16_t>(notifyId);
    PumpMessages();
    Decoder.LastPercent = 0;
    if (notifyWindow) NotifyWindowOf(0);
    Decoder.Crc = 0xFFFFFFFF;

    int result = sizesFollow && method == 0
                     ? CopyStoredOfUnknownLength(dataOffset, zip64, &expectedCrc)
                     : RunDecoder(method);
    // A stored copy of known length and inflate write nothing but the output,
    // from the window's start: until it first fills, that is all they wrote.
    if (result == uzOk && (method == 8 || (method == 0 && !sizesFollow)) &&
        Decoder.Written < WindowSize) {
        Decoder.WindowDirty = static_cast<std::uint32_t>(Decoder.Written);
    }
    const std::int64_t packedTaken =
        DataBytesTaken(method) + (encrypted ? EncryptionHeaderSize : 0);
    if (result == uzOk && !FinishOutput()) result = uzOutputError;
    if (Decoder.LimitPassed) result = uzCorrupt;
    std::uint64_t describedPacked = headerPackedSize;
    if (result == uzOk && described) {
        std::uint64_t describedSize = 0;
        if (!ReadDescriptor(method, zip64, dataOffset, &expectedCrc, &describedPacked,
                            &describedSize)) {
            result = uzInputError;
        } else {
            uncompressedSize = describedSize;
        }
    }
    if (result == uzOk && static_cast<std::uint64_t>(Decoder.Written) != uncompressedSize)
        result = uzCorrupt;

    Decoder.Crc ^= 0xFFFFFFFF;
    CloseArchive();
    if (result == uzOk && expectedCrc != Decoder.Crc) result = uzCrcMismatch;
    if (result == uzOk && Decoder.Expected) {
        // A header whose sizes follow the data gives none to compare.
        result = AgreesWithRecord(sizesFollow ? describedPacked : headerPackedSize, packedTaken);
        if (result == uzOk && described) result = AgreesWithRecord(describedPacked, packedTaken);
    }
    // A file that is about to go gets no time, and a test has no file.
    Decoder.Stamped = result == uzOk && Decoder.OutputFile != NoFile &&
                      ((Extensions.StampExactTime &&
                        Extensions.StampExactTime(Decoder.OutputFile, extra.data(),
                                                  static_cast<std::uint32_t>(extra.size()))) ||
                       SetLastWriteTime(Decoder.OutputFile, SplitDosDateTime(dosDateTime)));
    CloseOutput();

    if (result == uzOk) {
        Decoder.LastPercent = 100;
        if (notifyWindow && NotifyWindowOf(100)) result = uzAborted;
    }
    const bool sink = Decoder.Sink;
    if (result != uzOk) {
        Finish(result);
        if (!sink) DeleteTemporaryFile(made.Temporary());
        return result;
    }
    *madeFile = !sink;
    return Finish(uzOk);
}

// Extracts the entry and renames its file over the target.
int ExtractInPlace(const EntrySource& source, const char* outputPath, std::uint16_t attributes,
                   std::int32_t headerOffset, std::uintptr_t notifyWindow, std::uint16_t notifyId) {
    MadeOutput made;
    bool madeFile = false;
    const int result = ExtractEntry(source, outputPath, attributes, headerOffset, notifyWindow,
                                    notifyId, made, &madeFile);
    if (result != uzOk || !madeFile) return result;
    // The walk may have changed the current folder: the made paths are the
    // ones that work from it.
    if (!ReplaceNamedFile(made.Temporary(), made.Target)) {
        DeleteTemporaryFile(made.Temporary());
        return uzOutputError;
    }
    ApplyFileAttributes(made.Target, attributes);
    return uzOk;
}

int ExtractToTemporary(const EntrySource& source, const char* outputPath, std::int32_t headerOffset,
                       std::uintptr_t notifyWindow, std::uint16_t notifyId,
                       char (&temporaryPath)[MaxPathBytes + 1]) {
    temporaryPath[0] = '\0';
    MadeOutput made;
    bool madeFile = false;
    const int result =
        ExtractEntry(source, outputPath, 0, headerOffset, notifyWindow, notifyId, made, &madeFile);
    if (result == uzOk && madeFile) std::memcpy(temporaryPath, made.Reported, sizeof made.Reported);
    return result;
}

} // namespace

int ExtractZipEntry(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                    std::int32_t headerOffset, std::uintptr_t notifyWindow,
                    std::uint16_t notifyId) {
    return ExtractInPlace(EntrySource{archivePath, NoFile, false}, outputPath, attributes,
                          headerOffset, notifyWindow, notifyId);
}

int ExtractZipEntryToTemporary(const char* archivePath, const char* outputPath,
                               std::int32_t headerOffset, std::uintptr_t notifyWindow,
                               std::uint16_t notifyId, char (&temporaryPath)[MaxPathBytes + 1]) {
    return ExtractToTemporary(EntrySource{archivePath, NoFile, false}, outputPath, headerOffset,
                              notifyWindow, notifyId, temporaryPath);
}

int ExtractZipEntryFrom(PlatformFile archive, const char* outputPath, std::uint16_t attributes,
                        std::int32_t headerOffset) {
    if (archive == NoFile) return uzInputError;
    return ExtractInPlace(EntrySource{nullptr, archive, false}, outputPath, attributes,
                          headerOffset, 0, 0);
}

int ExtractZipEntryToTemporaryFrom(PlatformFile archive, const char* outputPath,
                                   std::int32_t headerOffset,
                                   char (&temporaryPath)[MaxPathBytes + 1]) {
    temporaryPath[0] = '\0';
    if (archive == NoFile) return uzInputError;
    return ExtractToTemporary(EntrySource{nullptr, archive, false}, outputPath, headerOffset, 0, 0,
                              temporaryPath);
}

int TestZipEntryFrom(PlatformFile archive, std::int32_t headerOffset) {
    if (archive == NoFile) return uzInputError;
    MadeOutput made;
    bool madeFile = false;
    return ExtractEntry(EntrySource{nullptr, archive, true}, "", 0, headerOffset, 0, 0, made,
                        &madeFile);
}

bool PutExtractedFileInPlace(const char* temporaryPath, const char* outputPath,
                             std::uint16_t attributes) {
    if (!ReplaceNamedFile(temporaryPath, outputPath)) {
        DeleteTemporaryFile(temporaryPath);
        return false;
    }
    ApplyFileAttributes(outputPath, attributes);
    return true;
}

PlatformFile CreateTemporaryFileBeside(const char* path, char (&temporaryPath)[MaxPathBytes + 1],
                                       int* osError) {
    const PlatformFile file = CreateUnderFreshName(path, false, temporaryPath, osError);
    if (file == NoFile) temporaryPath[0] = '\0';
    return file;
}

bool IsTemporaryName(const char* fileName) {
    if (std::strlen(fileName) != TemporaryNameLength ||
        std::memcmp(fileName, TemporaryPrefix, 3) != 0 ||
        std::strcmp(fileName + 11, TemporaryExtension) != 0) {
        return false;
    }
    for (int i = 3; i < 11; ++i)
        if (!std::strchr("0123456789ABCDEF", fileName[i])) return false;
    return true;
}

// ---- Input --------------------------------------------------------------------

namespace {

// The archive is fetched from disk in blocks far larger than the 2048-byte
// chunks the decoders take, and the windows they flush are written out in
// blocks of several, so that most refills and flushes are a copy rather than
// a system call. The chunks and windows themselves, with their message pump,
// progress report and CRC, stay exactly as they were. The write-behind starts
// empty for every entry, and so does the read-ahead of an archive opened for
// the entry; that of a held archive keeps its block, whose offset it knows,
// and fetches the next one from where the block ends. Nothing else reads the
// archive or writes the output while a decoder runs; the stored copy reads
// the file directly and leaves the read-ahead where it was.
void KeepReadAheadFor(PlatformFile archive) {
    if (archive != NoFile && archive == Decoder.ReadAheadFile) return;
    Decoder.ReadAheadFile = archive;
    ForgetReadAhead(-1);
}

// The read-ahead is empty and, for a held archive, its next block starts at
// offset (-1: it keeps none).
void ForgetReadAhead(std::int64_t offset) {
    Decoder.ReadAheadPosition = 0;
    Decoder.ReadAheadLength = 0;
    Decoder.ReadAheadOffset = Decoder.ReadAheadFile != NoFile ? offset : -1;
}

bool HoldsBlock() {
    return Decoder.ReadAheadFile != NoFile && Decoder.ReadAheadOffset >= 0;
}

// True when a held archive's block holds the count bytes at offset.
bool BlockHolds(std::int64_t offset, std::int64_t count) {
    return HoldsBlock() && offset >= Decoder.ReadAheadOffset &&
           offset + count <= Decoder.ReadAheadOffset + Decoder.ReadAheadLength;
}

// Reads count bytes at offset: from a held archive's block when it has
// them (else the block at offset is fetched), otherwise straight from the
// file. The decoders' position in the read-ahead does not move.
bool ReadArchiveAt(std::int64_t offset, std::uint8_t* out, std::int32_t count) {
    if (Decoder.ReadAheadFile == NoFile) {
        return SeekInFile(Decoder.ArchiveFile, offset) &&
               ReadFromFile(Decoder.ArchiveFile, out, static_cast<std::uint32_t>(count)) == count;
    }
    if (!BlockHolds(offset, count)) {
        ForgetReadAhead(-1);
        if (!SeekInFile(Decoder.ArchiveFile, offset)) return false;
        const std::int32_t got =
            ReadFromFile(Decoder.ArchiveFile, Decoder.ReadAhead, ReadAheadSize);
        if (got <= 0) return false;
        Decoder.ReadAheadOffset = offset;
        Decoder.ReadAheadLength = got;
        if (got < count) return false;
    }
    std::memcpy(out, Decoder.ReadAhead + (offset - Decoder.ReadAheadOffset),
                static_cast<std::size_t>(count));
    return true;
}

// The read-ahead hands out the archive from offset next.
bool RestartReadAheadAt(std::int64_t offset) {
    if (!SeekInFile(Decoder.ArchiveFile, offset)) return false;
    ForgetReadAhead(offset);
    return true;
}

bool StartBlockIo(std::int64_t dataOffset, bool storedCopy) {
    Decoder.WriteBehindLength = 0;
    if (!BlockHolds(dataOffset, 0)) return RestartReadAheadAt(dataOffset);
    // A held archive's block that reaches the data hands them out from there.
    Decoder.ReadAheadPosition = static_cast<std::int32_t>(dataOffset - Decoder.ReadAheadOffset);
    return !storedCopy || SeekInFile(Decoder.ArchiveFile, dataOffset);
}

// Room behind an entry's data that a fetch takes along: the decoders' margin
// and the longest data descriptor.
constexpr std::int64_t FetchSlack = 32;

// How much the read-ahead fetches once `delivered` bytes of the current
// request are out: what the request still wants, and no more of the archive
// than the entry's data not yet fetched and the slack, up to the read-ahead's
// size. An entry of unknown length may take it all.
std::int32_t FetchSize(std::int32_t wanted, std::int32_t delivered) {
    if (Decoder.CompressedSize == DeferredSizeMarker || Decoder.CompressedSize < 0)
        return ReadAheadSize;
    const std::int64_t left = static_cast<std::int64_t>(Decoder.CompressedSize) -
                              Decoder.BytesRead - delivered + FetchSlack;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::max<std::int64_t>(left, wanted - delivered), 1, ReadAheadSize));
}

// Reads up to `count` archive bytes, as ReadFromFile would: fewer only at the
// end of the file, -1 when a read fails before any byte was delivered.
std::int32_t ReadArchive(std::uint8_t* out, std::int32_t count) {
    std::int32_t done = 0;
    while (done < count) {
        if (Decoder.ReadAheadPosition == Decoder.ReadAheadLength) {
            // A held archive's next block follows the one it keeps; other
            // reads of the file may have moved it elsewhere since.
            const bool held = HoldsBlock();
            const std::int64_t next = Decoder.ReadAheadOffset + Decoder.ReadAheadLength;
            if (held && !SeekInFile(Decoder.ArchiveFile, next)) return done > 0 ? done : -1;
            const std::int32_t got = ReadFromFile(
                Decoder.ArchiveFile, Decoder.ReadAhead,
                static_cast<std::uint32_t>(held ? ReadAheadSize : FetchSize(count, done)));
            if (got <= 0) return done > 0 ? done : got;
            if (held) Decoder.ReadAheadOffset = next;
            Decoder.ReadAheadPosition = 0;
            Decoder.ReadAheadLength = got;
        }
        std::int32_t n =
            std::min(count - done, Decoder.ReadAheadLength - Decoder.ReadAheadPosition);
        std::memcpy(out + done, Decoder.ReadAhead + Decoder.ReadAheadPosition, n);
        Decoder.ReadAheadPosition += n;
        done += n;
    }
    return done;
}

} // namespace

void RefillInput() {
    if (!Decoder.ReadingDescriptor &&
        Decoder.BytesRead > static_cast<std::int64_t>(Decoder.CompressedSize) + 2) {
        // The entry's bytes and the margin are spent: hand out the previous
        // chunk again as filler.
        Decoder.InputExhausted = true;
        Decoder.InLast = InBufSize - 1;
        Decoder.InPos = 0;
        return;
    }
    PumpMessages();
    if (!Decoder.ReadingDescriptor) ReportProgress();
    std::int32_t got = ReadArchive(Decoder.InBuf, InBufSize);
    if (got <= 0) {
        Decoder.InputExhausted = true;
        got = InBufSize;
    } else if (Decoder.Decrypting) {
        Extensions.Decrypt(Decoder.InBuf, static_cast<std::uint32_t>(got));
    }
    std::int64_t total = static_cast<std::int64_t>(Decoder.BytesRead) + got;
    Decoder.BytesRead = static_cast<std::int32_t>(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
    Decoder.InLast = got - 1;
    Decoder.InPos = 0;
}

// ---- Output -------------------------------------------------------------------

namespace {

bool FinishOutput() {
    if (Decoder.Sink) return true;
    const std::uint32_t waiting = Decoder.WriteBehindLength;
    Decoder.WriteBehindLength = 0;
    return waiting == 0 || WriteToFile(Decoder.OutputFile, Decoder.WriteBehind, waiting) ==
                               static_cast<std::int32_t>(waiting);
}

} // namespace

bool FlushWindow(std::uint16_t n) {
    std::uint16_t allowed = n;
    if (Decoder.WriteLimit >= 0 && Decoder.Written + n > Decoder.WriteLimit) {
        // More than the entry declares: write up to the declared size only
        // and stop the decoder; the driver answers uzCorrupt.
        allowed = static_cast<std::uint16_t>(Decoder.WriteLimit - Decoder.Written);
        Decoder.LimitPassed = true;
    }
    bool written = true;
    if (!Decoder.Sink) {
        if (Decoder.WriteBehindLength + allowed > WriteBehindSize) written = FinishOutput();
        std::memcpy(Decoder.WriteBehind + Decoder.WriteBehindLength, Decoder.Window, allowed);
        Decoder.WriteBehindLength += allowed;
    }
    UpdateCrc32(Decoder.Window, allowed);
    Decoder.Written += allowed;
    return written && !Decoder.LimitPassed;
}

int CopyStored() {
    while (Decoder.BytesRead < Decoder.CompressedSize && !Decoder.AbortRequested) {
        std::int32_t left = Decoder.CompressedSize - Decoder.BytesRead;
        std::uint32_t wanted = static_cast<std::uint32_t>(left < WindowSize ? left : WindowSize);
        std::int32_t got = ReadFromFile(Decoder.ArchiveFile, Decoder.Window, wanted);
        if (got < 0 || static_cast<std::uint32_t>(got) < wanted) return uzInputError;
        if (Decoder.Decrypting) Extensions.Decrypt(Decoder.Window, static_cast<std::uint32_t>(got));
        if (!FlushWindow(static_cast<std::uint16_t>(got))) return uzOutputError;
        Decoder.BytesRead += got;
        PumpMessages();
        ReportProgress();
    }
    return Decoder.AbortRequested ? uzAborted : uzOk;
}

// ---- Messages and progress ----------------------------------------------------

void PumpMessages() {
    Decoder.LastPumpTick = TickCount();
    PumpThreadMessages(Decoder.NotifyWindow);
}

void ReportProgress() {
    if (Decoder.CompressedSize <= 0) return;
    std::int64_t percent =
        static_cast<std::int64_t>(Decoder.BytesRead) * 100 / Decoder.CompressedSize;
    if (percent > 100) percent = 100;
    if (percent < 0) percent = 0;
    // Only a rise is reported: a stored entry of unknown length is scanned
    // before it is copied, and the copy starts again from 0 %.
    if (percent <= Decoder.LastPercent) return;
    Decoder.LastPercent = static_cast<std::int16_t>(percent);
    if (Decoder.NotifyWindow) {
        Decoder.AbortRequested = NotifyWindowOf(Decoder.LastPercent);
    } else if (Decoder.NotifyId != 0) {
        Decoder.AbortRequested = IsKeyDown(Decoder.NotifyId);
    }
}
