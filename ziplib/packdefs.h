// Declarations shared by the whole ZIP library and its callers: the result
// codes of an extraction, the directory cursor, and the format constants.
#pragma once

#include <cstdint>

// Result of ExtractZipEntry and, from uzOk to uzMethodUnsupported, of the decoders.
enum : int {
    uzBusy = -1,             // another extraction is running in this process; nothing done
    uzOk = 0,                // extracted and CRC-32 matched; also a directory entry
    uzCrcMismatch = 1,       // CRC-32 of the output differs from the expected one
    uzOutputError = 2,       // output file cannot be created or written
    uzInputError = 3,        // archive cannot be opened or read, or the data ended early
    uzCorrupt = 4,           // bad local header or invalid compressed data
    uzAborted = 5,           // the user aborted through the notification window or the key
    uzMethodUnsupported = 6, // compression method not decoded here
    uzEncrypted = 7,         // the entry is encrypted and no password is at hand
    uzTooLarge = 8,          // a size or offset beyond what the 32-bit driver can follow
    uzWrongPassword = 9,     // the password given does not open the encrypted entry
    uzAesEncrypted = 10,     // the entry is encrypted with AES (method 99), not decrypted here
    uzStrongEncrypted = 11,  // PKWARE's strong encryption (flag bit 6, extra block 0x0017)
    uzNameMismatch = 12,     // the local header names another entry than its directory record
    uzRecordMismatch = 13,   // the data disagree with the record's CRC-32 or sizes
    uzNameless = 14,         // the entry has no name (empty, or separators only)
    uzFolderWithData = 15,   // a folder entry whose record gives it data
    uzOutOfSpan = 16,        // the local header puts the entry's bytes past its span, into
                             // the next entry's or the directory
};

// Flag bit 0: the entry is encrypted. Bit 6: with PKWARE's strong
// encryption. Bit 11: its name (and comment) are UTF-8.
constexpr std::uint16_t EncryptedEntryFlag = 0x0001;
constexpr std::uint16_t StrongEncryptionFlag = 0x0040;
constexpr std::uint16_t Utf8NameFlag = 0x0800;

// The method of an entry encrypted with AES; the real one is in its extra field.
constexpr std::uint16_t AesMethod = 99;

// Compression methods the driver accepts: bit m set for method m.
constexpr std::uint32_t SupportedMethods = 0x17F;

// Sizes of an entry whose local header leaves them to a data descriptor.
constexpr std::int32_t DeferredSizeMarker = 0x7FFFFF9B;

// The longest path the library handles, without its terminator.
constexpr int MaxPathLength = 259;

// The most bytes such a path takes: its length is counted as Windows counts
// it (PathLengthInCharacters), and a UTF-8 path (UseUtf8Paths) spends up to
// 3 bytes on each of those units. An ANSI path spends one.
constexpr int MaxPathBytes = 3 * MaxPathLength;

// Caller-owned walk over an archive's central directory. Fill it with zeros
// before ReadFirstEntry; close it with CloseDirectory in every case. Sizes
// and offsets are 64 bits wide because ZIP64 fields replace the 32-bit ones.
struct DirectoryCursor {
    std::uint8_t* Data;           // loaded directory bytes; null when closed
    std::uint16_t Loaded;         // bytes in Data; 64000 marks window mode
    std::uint16_t Position;       // offset in Data of the next record
    std::uint32_t DosDateTime;    // MS-DOS time (low half) and date (high half)
    std::uint64_t Size;           // uncompressed size
    std::uint64_t PackedSize;     // compressed size
    std::uint64_t HeaderOffset;   // offset of the local header in the file
    std::uint32_t Checksum;       // CRC-32 as stored in the directory
    char Name[MaxPathLength + 1]; // zero-terminated, '/' turned into '\'
    std::uint16_t Method;         // compression method
    std::uint16_t Attributes;     // MS-DOS attribute byte for host system 0, else 0
    std::uint16_t Flags;          // general purpose flags
    std::uint16_t RecordStart;    // offset in Data of the entry's whole record (name
                                  // as stored, extra field), until the next read

    // The walk as a whole; these stay readable after the cursor is closed.
    std::uint64_t DeclaredEntries; // entries the end record counts
    std::uint64_t EntriesRead;     // records the walk has given so far
    std::uint64_t LeadingBytes;    // bytes before the archive that its offsets
                                   // leave out; added to every HeaderOffset
    std::uint32_t Disk;            // of a split archive (SplitArchive): the number,
                                   // from 0, of the part this file is
    std::uint64_t DirectoryStart;  // where the directory starts in the file: every
                                   // entry must end before it
};

// What an entry's central directory record says of it, which the driver
// holds the local header and the decoded data to (ExpectRecord in unzip.h):
// a record is believed only where its entry agrees with it.
struct RecordedEntry {
    const std::uint8_t* Name; // the name's bytes as stored ('/' and '\' alike)
    std::uint16_t NameLength;
    std::uint32_t Checksum;   // CRC-32
    std::uint64_t PackedSize; // with an encrypted entry's 12-byte header
    std::uint64_t Size;
    // Where the entry's bytes (local header, extra field, data, descriptor)
    // must have ended: the start of the span that follows it in the file,
    // or of the directory (EntryBounds); UINT64_MAX bounds nothing.
    std::uint64_t BytesEnd;
};

// The extra field block with this tag: its data and, in *size, their length;
// null when the field holds none. A block that runs past the field ends the
// search.
inline const std::uint8_t* FindExtraBlock(const std::uint8_t* extra, std::uint32_t length,
                                          std::uint16_t tag, std::uint32_t* size) {
    for (std::uint32_t at = 0; at + 4 <= length;) {
        std::uint32_t blockTag = extra[at] | (extra[at + 1] << 8);
        std::uint32_t blockSize = extra[at + 2] | (extra[at + 3] << 8);
        if (at + 4 + blockSize > length) break;
        if (blockTag == tag) {
            *size = blockSize;
            return extra + at + 4;
        }
        at += 4 + blockSize;
    }
    return nullptr;
}

// The tag of the ZIP64 extended information extra field.
constexpr std::uint16_t Zip64ExtraTag = 1;

// ZIP64 extended information (extra field tag 1): the 64-bit values of the
// 32-bit fields that hold 0xFFFFFFFF, in the order uncompressed size,
// compressed size, local header offset. Each pointer names a field; a field
// holding 0xFFFFFFFF is replaced by its 64-bit value when the extra field has
// it. False when a field that needs one finds no value.
inline bool ReadZip64Fields(const std::uint8_t* extra, std::uint32_t length,
                            std::uint64_t* const (&fields)[3]) {
    bool wanted = false;
    for (std::uint64_t* field : fields)
        wanted = wanted || (field && *field == 0xFFFFFFFFu);
    if (!wanted) return true;
    std::uint32_t size = 0;
    const std::uint8_t* data = FindExtraBlock(extra, length, Zip64ExtraTag, &size);
    if (!data) return false;
    std::uint32_t used = 0;
    for (std::uint64_t* field : fields) {
        if (!field || *field != 0xFFFFFFFFu) continue;
        if (used + 8 > size) return false;
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | data[used + i];
        *field = value;
        used += 8;
    }
    return true;
}
