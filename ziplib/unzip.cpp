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
//   (tag 1: uncompressed, then compressed size); such an entry's descriptor
//   has 8-byte sizes.
// - The declared uncompressed size holds: without a descriptor the entry
//   may give no more and no fewer bytes than its header says (FlushWindow
//   stops writing at that size), with one exactly what the descriptor says.
#include "unzip.h"

#include "decoders.h"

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
    return state;
}

} // namespace

DecoderState Decoder = MakeIdleState();

const std::uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                   0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                   0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// CRC-32 of ISO-HDLC, reflected, polynomial 0xEDB88320.
const std::uint32_t Crc32Table[256] = {
    0x00000000, 0x77073096, 0xEE0E612C, 0x990951BA, 0x076DC419, 0x706AF48F, 0xE963A535, 0x9E6495A3,
    0x0EDB8832, 0x79DCB8A4, 0xE0D5E91E, 0x97D2D988, 0x09B64C2B, 0x7EB17CBD, 0xE7B82D07, 0x90BF1D91,
    0x1DB71064, 0x6AB020F2, 0xF3B97148, 0x84BE41DE, 0x1ADAD47D, 0x6DDDE4EB, 0xF4D4B551, 0x83D385C7,
    0x136C9856, 0x646BA8C0, 0xFD62F97A, 0x8A65C9EC, 0x14015C4F, 0x63066CD9, 0xFA0F3D63, 0x8D080DF5,
    0x3B6E20C8, 0x4C69105E, 0xD56041E4, 0xA2677172, 0x3C03E4D1, 0x4B04D447, 0xD20D85FD, 0xA50AB56B,
    0x35B5A8FA, 0x42B2986C, 0xDBBBC9D6, 0xACBCF940, 0x32D86CE3, 0x45DF5C75, 0xDCD60DCF, 0xABD13D59,
    0x26D930AC, 0x51DE003A, 0xC8D75180, 0xBFD06116, 0x21B4F4B5, 0x56B3C423, 0xCFBA9599, 0xB8BDA50F,
    0x2802B89E, 0x5F058808, 0xC60CD9B2, 0xB10BE924, 0x2F6F7C87, 0x58684C11, 0xC1611DAB, 0xB6662D3D,
    0x76DC4190, 0x01DB7106, 0x98D220BC, 0xEFD5102A, 0x71B18589, 0x06B6B51F, 0x9FBFE4A5, 0xE8B8D433,
    0x7807C9A2, 0x0F00F934, 0x9609A88E, 0xE10E9818, 0x7F6A0DBB, 0x086D3D2D, 0x91646C97, 0xE6635C01,
    0x6B6B51F4, 0x1C6C6162, 0x856530D8, 0xF262004E, 0x6C0695ED, 0x1B01A57B, 0x8208F4C1, 0xF50FC457,
    0x65B0D9C6, 0x12B7E950, 0x8BBEB8EA, 0xFCB9887C, 0x62DD1DDF, 0x15DA2D49, 0x8CD37CF3, 0xFBD44C65,
    0x4DB26158, 0x3AB551CE, 0xA3BC0074, 0xD4BB30E2, 0x4ADFA541, 0x3DD895D7, 0xA4D1C46D, 0xD3D6F4FB,
    0x4369E96A, 0x346ED9FC, 0xAD678846, 0xDA60B8D0, 0x44042D73, 0x33031DE5, 0xAA0A4C5F, 0xDD0D7CC9,
    0x5005713C, 0x270241AA, 0xBE0B1010, 0xC90C2086, 0x5768B525, 0x206F85B3, 0xB966D409, 0xCE61E49F,
    0x5EDEF90E, 0x29D9C998, 0xB0D09822, 0xC7D7A8B4, 0x59B33D17, 0x2EB40D81, 0xB7BD5C3B, 0xC0BA6CAD,
    0xEDB88320, 0x9ABFB3B6, 0x03B6E20C, 0x74B1D29A, 0xEAD54739, 0x9DD277AF, 0x04DB2615, 0x73DC1683,
    0xE3630B12, 0x94643B84, 0x0D6D6A3E, 0x7A6A5AA8, 0xE40ECF0B, 0x9309FF9D, 0x0A00AE27, 0x7D079EB1,
    0xF00F9344, 0x8708A3D2, 0x1E01F268, 0x6906C2FE, 0xF762575D, 0x806567CB, 0x196C3671, 0x6E6B06E7,
    0xFED41B76, 0x89D32BE0, 0x10DA7A5A, 0x67DD4ACC, 0xF9B9DF6F, 0x8EBEEFF9, 0x17B7BE43, 0x60B08ED5,
    0xD6D6A3E8, 0xA1D1937E, 0x38D8C2C4, 0x4FDFF252, 0xD1BB67F1, 0xA6BC5767, 0x3FB506DD, 0x48B2364B,
    0xD80D2BDA, 0xAF0A1B4C, 0x36034AF6, 0x41047A60, 0xDF60EFC3, 0xA867DF55, 0x316E8EEF, 0x4669BE79,
    0xCB61B38C, 0xBC66831A, 0x256FD2A0, 0x5268E236, 0xCC0C7795, 0xBB0B4703, 0x220216B9, 0x5505262F,
    0xC5BA3BBE, 0xB2BD0B28, 0x2BB45A92, 0x5CB36A04, 0xC2D7FFA7, 0xB5D0CF31, 0x2CD99E8B, 0x5BDEAE1D,
    0x9B64C2B0, 0xEC63F226, 0x756AA39C, 0x026D930A, 0x9C0906A9, 0xEB0E363F, 0x72076785, 0x05005713,
    0x95BF4A82, 0xE2B87A14, 0x7BB12BAE, 0x0CB61B38, 0x92D28E9B, 0xE5D5BE0D, 0x7CDCEFB7, 0x0BDBDF21,
    0x86D3D2D4, 0xF1D4E242, 0x68DDB3F8, 0x1FDA836E, 0x81BE16CD, 0xF6B9265B, 0x6FB077E1, 0x18B74777,
    0x88085AE6, 0xFF0F6A70, 0x66063BCA, 0x11010B5C, 0x8F659EFF, 0xF862AE69, 0x616BFFD3, 0x166CCF45,
    0xA00AE278, 0xD70DD2EE, 0x4E048354, 0x3903B3C2, 0xA7672661, 0xD06016F7, 0x4969474D, 0x3E6E77DB,
    0xAED16A4A, 0xD9D65ADC, 0x40DF0B66, 0x37D83BF0, 0xA9BCAE53, 0xDEBB9EC5, 0x47B2CF7F, 0x30B5FFE9,
    0xBDBDF21C, 0xCABAC28A, 0x53B39330, 0x24B4A3A6, 0xBAD03605, 0xCDD70693, 0x54DE5729, 0x23D967BF,
    0xB3667A2E, 0xC4614AB8, 0x5D681B02, 0x2A6F2B94, 0xB40BBE37, 0xC30C8EA1, 0x5A05DF1B, 0x2D02EF8D,
};

namespace {

constexpr int LocalHeaderSize = 30;
constexpr std::uint32_t StaleBusyMilliseconds = 30000;
constexpr std::uint16_t AbortAnswer = 0xFFFF;
constexpr std::uint16_t DescriptorFlag = 0x0008;
constexpr std::uint16_t EncryptedFlag = 0x0001;
constexpr std::uint16_t DirectoryAttribute = 0x10;

void StartReadAhead(); // empties the archive read-ahead before decoding

// While the driver reads a data descriptor, RefillInput neither applies the
// entry's size limit nor reports progress: the descriptor lies behind the
// data, which were all taken.
bool readingDescriptor = false;

std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Read64(const std::uint8_t* p) {
    return Read32(p) | (static_cast<std::uint64_t>(Read32(p + 4)) << 32);
}

// ---- Releasing what an extraction holds ------------------------------------

void ReleaseWindow() {
    delete[] Decoder.Window;
    Decoder.Window = nullptr;
}

void CloseArchive() {
    CloseFile(Decoder.ArchiveFile);
    Decoder.ArchiveFile = NoFile;
}

void CloseOutput() {
    CloseFile(Decoder.OutputFile);
    Decoder.OutputFile = NoFile;
}

// Ends an extraction: every file closed, the window released, the mark off.
int Finish(int result) {
    CloseOutput();
    CloseArchive();
    ReleaseWindow();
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
// ZIP64 entry) describe the bytes before it; StoredEndMissing when there is
// none. A false signature inside the data does not match, because its
// fields do not describe what precedes it. The scan may run through the rest of a large
// archive, so it pumps messages and reports progress (against the rest of
// the file) after every chunk, and stops with StoredScanAborted on request.
std::int64_t FindStoredDataEnd(std::int64_t dataOffset, bool zip64, std::uint32_t* checksum) {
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
        bool sizesMatch = zip64 ? Read64(p + 8) == static_cast<std::uint64_t>(length) &&
                                      Read64(p + 16) == static_cast<std::uint64_t>(length)
                                : Read32(p + 8) == length && Read32(p + 12) == length;
        if (p[0] == 'P' && p[1] == 'K' && p[2] == 7 && p[3] == 8 && Read32(p + 4) == ~crc &&
            sizesMatch) {
            *checksum = ~crc;
            return length;
        }
        crc = (crc >> 8) ^ Crc32Table[(crc ^ *p) & 0xFF];
        ++position;
        if (++length > LongestEntry) return StoredEndMissing;
    }
}

// A stored entry whose sizes follow the data: finds its end, then copies it.
int CopyStoredOfUnknownLength(std::int64_t dataOffset, bool zip64, std::uint32_t* checksum) {
    std::int64_t length = FindStoredDataEnd(dataOffset, zip64, checksum);
    if (length == StoredScanAborted) return uzAborted;
    if (length < 0 || !SeekInFile(Decoder.ArchiveFile, dataOffset)) return uzCorrupt;
    Decoder.CompressedSize = static_cast<std::int32_t>(length);
    Decoder.UncompressedSize = Decoder.CompressedSize;
    Decoder.BytesRead = 0;
    return CopyStored();
}

// ---- ZIP64 sizes ---------------------------------------------------------------

constexpr std::uint64_t Escape32 = 0xFFFFFFFF;

// Replaces the local header's sizes that hold 0xFFFFFFFF by those of its
// ZIP64 extra field. False when the extra field cannot be read or lacks them.
bool ReadLocalZip64Sizes(std::int32_t headerOffset, std::uint16_t nameLength,
                         std::uint16_t extraLength, std::uint64_t* compressedSize,
                         std::uint64_t* uncompressedSize) {
    std::vector<std::uint8_t> extra(extraLength);
    std::int64_t extraOffset =
        static_cast<std::int64_t>(headerOffset) + LocalHeaderSize + nameLength;
    if (extraLength == 0 || !SeekInFile(Decoder.ArchiveFile, extraOffset) ||
        ReadFromFile(Decoder.ArchiveFile, extra.data(), extraLength) != extraLength) {
        return false;
    }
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

enum class Prepared { File, Folders, Failed };

// Creates the output file (making missing folders on the way) and notes the
// path it was created under in createdPath, or makes the folders of a
// directory entry.
Prepared PrepareOutput(const char* outputPath, std::uint16_t attributes,
                       char (&createdPath)[MaxPathLength + 1]) {
    std::size_t length = std::strlen(outputPath);
    bool appendBackslash =
        (attributes & DirectoryAttribute) && length > 0 && outputPath[length - 1] != '\\';
    if (length == 0 ||
        length + (appendBackslash ? 1 : 0) > static_cast<std::size_t>(MaxPathLength)) {
        return Prepared::Failed;
    }
    char buffer[MaxPathLength + 1];
    std::memcpy(buffer, outputPath, length + 1);
    if (appendBackslash) {
        buffer[length++] = '\\';
        buffer[length] = '\0';
    }
    bool directoryEntry = buffer[length - 1] == '\\';

    int osError = 0;
    if (!directoryEntry) {
        Decoder.OutputFile = CreateFileForWriting(buffer, &osError);
        if (Decoder.OutputFile != NoFile) {
            std::memcpy(createdPath, buffer, length + 1);
            return Prepared::File;
        }
        if (osError != PathNotFoundError) return Prepared::Failed;
    }

    char* fileName = MakeFoldersAlong(buffer);
    if (directoryEntry) return Prepared::Folders;
    // The walk has moved into the file's folder, so the name alone is the
    // path that works whether the original one was relative or absolute.
    if (!fileName) return Prepared::Failed;
    Decoder.OutputFile = CreateFileForWriting(fileName, &osError);
    if (Decoder.OutputFile == NoFile) return Prepared::Failed;
    std::strcpy(createdPath, fileName);
    return Prepared::File;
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

// Reads the CRC-32 and the uncompressed size of the data descriptor behind
// the data; an entry with ZIP64 sizes has 8-byte sizes there. The stored
// copy bypasses InBuf and leaves the archive positioned behind the data, so
// the reader starts empty; other decoders leave whole descriptor bytes in
// BitBuf. False when the archive ends before the descriptor does.
bool ReadDescriptor(int method, bool zip64, std::uint32_t* checksum, std::uint64_t* size) {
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
    readingDescriptor = true;
    // The descriptor's signature is optional: without it the checksum comes first.
    std::uint32_t value = ReadDescriptorWord();
    if (value == DescriptorSignature) value = ReadDescriptorWord();
    *checksum = value;
    if (zip64) {
        ReadDescriptorWord();
        ReadDescriptorWord();
        *size = ReadDescriptorWord();
        *size |= static_cast<std::uint64_t>(ReadDescriptorWord()) << 32;
    } else {
        ReadDescriptorWord();
        *size = ReadDescriptorWord();
    }
    readingDescriptor = false;
    return wasExhausted || !Decoder.InputExhausted;
}

} // namespace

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

int ExtractZipEntry(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                    std::int32_t headerOffset, std::uintptr_t notifyWindow,
                    std::uint16_t notifyId) {
    Decoder.AbortRequested = false;
    if (Decoder.Busy) {
        if (!BusyMarkIsStale()) return uzBusy;
        Decoder.Busy = false;
    }
    Decoder.Busy = true;
    Decoder.Window = new (std::nothrow) std::uint8_t[WindowSize]();
    if (!Decoder.Window) return Finish(uzOutputError);

    Decoder.ArchiveFile = OpenFileForReading(archivePath);
    if (Decoder.ArchiveFile == NoFile) return Finish(uzInputError);
    std::uint8_t* header = Decoder.InBuf;
    if (!SeekInFile(Decoder.ArchiveFile, headerOffset) ||
        ReadFromFile(Decoder.ArchiveFile, header, LocalHeaderSize) != LocalHeaderSize ||
        header[0] != 'P' || header[1] != 'K' || header[2] != 3 || header[3] != 4) {
        return Finish(uzCorrupt);
    }
    std::uint16_t nameLength = Read16(header + 26);
    std::uint16_t extraLength = Read16(header + 28);
    std::int64_t dataOffset =
        static_cast<std::int64_t>(headerOffset) + LocalHeaderSize + nameLength + extraLength;
    std::uint16_t flags = Read16(header + 6);
    std::uint16_t method = Read16(header + 8);
    std::uint32_t dosDateTime = Read32(header + 10);
    std::uint32_t expectedCrc = Read32(header + 14);
    std::uint64_t compressedSize = Read32(header + 18);
    std::uint64_t uncompressedSize = Read32(header + 22);
    bool zip64 = compressedSize == Escape32 || uncompressedSize == Escape32;
    if (zip64 && !ReadLocalZip64Sizes(headerOffset, nameLength, extraLength, &compressedSize,
                                      &uncompressedSize)) {
        return Finish(uzCorrupt);
    }
    bool described = (flags & DescriptorFlag) != 0;
    bool sizesFollow = described && compressedSize == 0;
    if (method >= 32 || ((SupportedMethods >> method) & 1) == 0) return Finish(uzMethodUnsupported);
    if (flags & EncryptedFlag) return Finish(uzEncrypted);
    if (!sizesFollow && (compressedSize >= static_cast<std::uint64_t>(DeferredSizeMarker) ||
                         uncompressedSize >= static_cast<std::uint64_t>(DeferredSizeMarker))) {
        return Finish(uzTooLarge);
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
    if (!SeekInFile(Decoder.ArchiveFile, dataOffset)) return Finish(uzCorrupt);

    char createdPath[MaxPathLength + 1];
    switch (PrepareOutput(outputPath, attributes, createdPath)) {
    case Prepared::Failed:
        return Finish(uzOutputError);
    case Prepared::Folders:
        return Finish(uzOk);
    case Prepared::File:
        break;
    }

    Decoder.InputExhausted = false;
    Decoder.NotifyWindow = notifyWindow;
    Decoder.NotifyId = static_cast<std::int16_t>(notifyId);
    PumpMessages();
    Decoder.LastPercent = 0;
    if (notifyWindow) NotifyWindowOf(0);
    Decoder.Crc = 0xFFFFFFFF;

    StartReadAhead();
    int result = sizesFollow && method == 0
                     ? CopyStoredOfUnknownLength(dataOffset, zip64, &expectedCrc)
                     : RunDecoder(method);
    if (Decoder.LimitPassed) result = uzCorrupt;
    if (result == uzOk && described) {
        std::uint64_t describedSize = 0;
        if (!ReadDescriptor(method, zip64, &expectedCrc, &describedSize)) {
            result = uzInputError;
        } else {
            uncompressedSize = describedSize;
        }
    }
    if (result == uzOk && static_cast<std::uint64_t>(Decoder.Written) != uncompressedSize)
        result = uzCorrupt;

    Decoder.Crc ^= 0xFFFFFFFF;
    CloseArchive();
    SetLastWriteTime(Decoder.OutputFile, SplitDosDateTime(dosDateTime));
    CloseOutput();

    if (result != uzOk) {
        if (!DeleteNamedFile(createdPath)) {
            Finish(result);
            throw ZipOutputDeleteError(std::string("cannot delete the partial output ") +
                                       createdPath);
        }
        return Finish(result);
    }
    if (expectedCrc != Decoder.Crc) {
        DeleteNamedFile(createdPath);
        return Finish(uzCrcMismatch);
    }
    Decoder.LastPercent = 100;
    if (notifyWindow && NotifyWindowOf(100)) {
        DeleteNamedFile(createdPath);
        return Finish(uzAborted);
    }
    ApplyFileAttributes(createdPath, attributes);
    return Finish(uzOk);
}

// ---- Input --------------------------------------------------------------------

namespace {

// The archive is fetched from disk in blocks far larger than the 2048-byte
// chunks the decoders take, so that most refills are a copy rather than a
// system call. The chunks themselves, with their message pump and progress
// report, stay exactly as they were. The block starts empty for every entry,
// just before decoding, and nothing else reads the archive while a decoder
// runs; the stored copy reads the file directly and leaves the block unused.
struct ArchiveReadAhead {
    static constexpr std::int32_t Size = 65536;
    std::uint8_t bytes[Size]; // what the last read fetched
    std::int32_t position;    // next byte to hand out
    std::int32_t length;      // bytes the last read fetched
};
ArchiveReadAhead readAhead;

void StartReadAhead() {
    readAhead.position = 0;
    readAhead.length = 0;
}

// Reads up to `count` archive bytes, as ReadFromFile would: fewer only at the
// end of the file, -1 when a read fails before any byte was delivered.
std::int32_t ReadArchive(std::uint8_t* out, std::int32_t count) {
    std::int32_t done = 0;
    while (done < count) {
        if (readAhead.position == readAhead.length) {
            std::int32_t got =
                ReadFromFile(Decoder.ArchiveFile, readAhead.bytes, ArchiveReadAhead::Size);
            if (got <= 0) return done > 0 ? done : got;
            readAhead.position = 0;
            readAhead.length = got;
        }
        std::int32_t n = std::min(count - done, readAhead.length - readAhead.position);
        std::memcpy(out + done, readAhead.bytes + readAhead.position, n);
        readAhead.position += n;
        done += n;
    }
    return done;
}

} // namespace

void RefillInput() {
    if (!readingDescriptor &&
        Decoder.BytesRead > static_cast<std::int64_t>(Decoder.CompressedSize) + 2) {
        // The entry's bytes and the margin are spent: hand out the previous
        // chunk again as filler.
        Decoder.InputExhausted = true;
        Decoder.InLast = InBufSize - 1;
        Decoder.InPos = 0;
        return;
    }
    PumpMessages();
    if (!readingDescriptor) ReportProgress();
    std::int32_t got = ReadArchive(Decoder.InBuf, InBufSize);
    if (got <= 0) {
        Decoder.InputExhausted = true;
        got = InBufSize;
    }
    std::int64_t total = static_cast<std::int64_t>(Decoder.BytesRead) + got;
    Decoder.BytesRead = static_cast<std::int32_t>(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
    Decoder.InLast = got - 1;
    Decoder.InPos = 0;
}

// ---- Output -------------------------------------------------------------------

bool FlushWindow(std::uint16_t n) {
    std::uint16_t allowed = n;
    if (Decoder.WriteLimit >= 0 && Decoder.Written + n > Decoder.WriteLimit) {
        // More than the entry declares: write up to the declared size only
        // and stop the decoder; the driver answers uzCorrupt.
        allowed = static_cast<std::uint16_t>(Decoder.WriteLimit - Decoder.Written);
        Decoder.LimitPassed = true;
    }
    bool written =
        allowed == 0 || WriteToFile(Decoder.OutputFile, Decoder.Window, allowed) == allowed;
    UpdateCrc32(Decoder.Window, allowed);
    Decoder.Written += allowed;
    return written && !Decoder.LimitPassed;
}

namespace {

// The CRC of long runs goes five 8-byte words at a time, in five
// independent lanes (so that the processor overlaps their table lookups):
// lane i takes words i, i + 5, i + 10, ... Table[k][b] is what byte k of a
// lane's word contributes to that lane's register once the 8 - 1 - k bytes
// after it in the word and the 32 bytes of the other four lanes have gone by.
// The last five words are folded together one byte at a time. Every output
// byte passes through here, so one table step per byte would cost more than
// decoding it.
constexpr int CrcLanes = 5;
constexpr int CrcWordBytes = 8;
constexpr int CrcBlockBytes = CrcLanes * CrcWordBytes;

struct Crc32Lanes {
    std::uint32_t Table[CrcWordBytes][256];
    Crc32Lanes() {
        for (int k = 0; k < CrcWordBytes; ++k) {
            for (int b = 0; b < 256; ++b) {
                std::uint32_t crc = Crc32Table[b];
                for (int zero = 0; zero < CrcWordBytes - 1 - k + (CrcLanes - 1) * CrcWordBytes;
                     ++zero)
                    crc = (crc >> 8) ^ Crc32Table[crc & 0xFF];
                Table[k][b] = crc;
            }
        }
    }
};

std::uint64_t Word64(const std::uint8_t* p) {
    std::uint64_t word = 0;
    for (int i = CrcWordBytes - 1; i >= 0; --i)
        word = (word << 8) | p[i];
    return word;
}

} // namespace

void UpdateCrc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = Decoder.Crc;
    if (count >= 2 * CrcBlockBytes) {
        static const Crc32Lanes lanes;
        const auto& t = lanes.Table;
        auto advance = [&t](std::uint64_t w) -> std::uint64_t {
            return t[0][w & 0xFF] ^ t[1][(w >> 8) & 0xFF] ^ t[2][(w >> 16) & 0xFF] ^
                   t[3][(w >> 24) & 0xFF] ^ t[4][(w >> 32) & 0xFF] ^ t[5][(w >> 40) & 0xFF] ^
                   t[6][(w >> 48) & 0xFF] ^ t[7][w >> 56];
        };
        std::uint64_t lane[CrcLanes] = {crc, 0, 0, 0, 0};
        const std::size_t blocks = count / CrcBlockBytes;
        for (std::size_t block = 1; block < blocks; ++block, bytes += CrcBlockBytes) {
            const std::uint64_t w0 = Word64(bytes) ^ lane[0];
            const std::uint64_t w1 = Word64(bytes + 8) ^ lane[1];
            const std::uint64_t w2 = Word64(bytes + 16) ^ lane[2];
            const std::uint64_t w3 = Word64(bytes + 24) ^ lane[3];
            const std::uint64_t w4 = Word64(bytes + 32) ^ lane[4];
            lane[0] = advance(w0);
            lane[1] = advance(w1);
            lane[2] = advance(w2);
            lane[3] = advance(w3);
            lane[4] = advance(w4);
        }
        crc = 0;
        for (int i = 0; i < CrcLanes; ++i, bytes += CrcWordBytes) {
            const std::uint64_t word = Word64(bytes) ^ lane[i] ^ crc;
            crc = 0;
            for (int k = 0; k < CrcWordBytes; ++k)
                crc = (crc >> 8) ^
                      Crc32Table[(crc ^ static_cast<std::uint32_t>(word >> (8 * k))) & 0xFF];
        }
        count -= blocks * CrcBlockBytes;
    }
    for (; count > 0; --count)
        crc = (crc >> 8) ^ Crc32Table[(crc ^ *bytes++) & 0xFF];
    Decoder.Crc = crc;
}

int CopyStored() {
    while (Decoder.BytesRead < Decoder.CompressedSize && !Decoder.AbortRequested) {
        std::int32_t left = Decoder.CompressedSize - Decoder.BytesRead;
        std::uint32_t wanted = static_cast<std::uint32_t>(left < WindowSize ? left : WindowSize);
        std::int32_t got = ReadFromFile(Decoder.ArchiveFile, Decoder.Window, wanted);
        if (got < 0 || static_cast<std::uint32_t>(got) < wanted) return uzInputError;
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
