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
    uzEncrypted = 7,         // the entry is encrypted
};

// Compression methods the driver accepts: bit m set for method m.
constexpr std::uint32_t SupportedMethods = 0x17F;

// Sizes of an entry whose local header leaves them to a data descriptor.
constexpr std::int32_t DeferredSizeMarker = 0x7FFFFF9B;

// The longest path the library handles, without its terminator.
constexpr int MaxPathLength = 259;

// Caller-owned walk over an archive's central directory. Fill it with zeros
// before ReadFirstEntry; close it with CloseDirectory in every case.
struct DirectoryCursor {
    std::uint8_t* Data;           // loaded directory bytes; null when closed
    std::uint16_t Loaded;         // bytes in Data; 64000 marks window mode
    std::uint16_t Position;       // offset in Data of the next record
    std::uint32_t DosDateTime;    // MS-DOS time (low half) and date (high half)
    std::uint32_t Size;           // uncompressed size
    std::uint32_t PackedSize;     // compressed size
    std::uint32_t HeaderOffset;   // offset of the local header, as stored
    std::uint32_t Checksum;       // CRC-32 as stored in the directory
    char Name[MaxPathLength + 1]; // zero-terminated, '/' turned into '\'
    std::uint16_t Method;         // compression method
    std::uint16_t Attributes;     // MS-DOS attribute byte for host system 0, else 0
    std::uint16_t Flags;          // general purpose flags
};
