// Entry names and exact times.
//
// Format notes:
// - Flag bit 11 marks a name stored in UTF-8. Without it the name is in the
//   code page of the system that wrote it: the OEM code page of DOS and of
//   the Windows console (437 in the US, 850 in Western Europe).
// - The Unicode Path extra field (0x7075): version 1 (1 byte), the CRC-32 of
//   the name as stored in the header (4), then the name in UTF-8 with '/'
//   separators. A CRC-32 that differs means the name was changed by a
//   program that left the field alone: the field is then stale.
// - The NTFS extra field (0x000a): 4 reserved bytes, then tagged attributes;
//   tag 1 (24 bytes) holds the modification, access and creation times as
//   Windows file times (100 ns since 1601-01-01 UTC).
// - The extended timestamp (0x5455): a flags byte, then, when its bit 0 is
//   set, the modification time as 32-bit seconds since 1970-01-01 UTC,
//   taken unsigned (to 2106) as the current writers and readers do.
#include "EntryInfo.h"

#include "crc32.h"
#include "littleendian.h"
#include "platform.h"
#include "unzip.h"

namespace {

constexpr std::uint16_t UnicodePathTag = 0x7075;
constexpr std::uint16_t NtfsTag = 0x000a;
constexpr std::uint16_t ExtendedTimestampTag = 0x5455;
constexpr std::uint16_t OldUnixTag = 0x5855;    // access, modification time; user, group
constexpr std::uint16_t PkwareUnixTag = 0x000d; // access, modification time; user, group, more
constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;

// The upper halves (bytes 0x80 to 0xFF) of the built-in code pages.
const std::uint16_t Cp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

const std::uint16_t Cp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F; its five unused
// bytes stand for themselves, as Windows reads them.
const std::uint16_t Cp1252Low[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint32_t CodePoint(std::uint8_t byte, int codePage) {
    if (byte < 0x80) return byte;
    switch (codePage) {
    case 437:
        return Cp437[byte - 0x80];
    case 858:
        if (byte == 0xD5) return 0x20AC; // the euro sign in place of the dotless i
        return Cp850[byte - 0x80];
    case 1252:
        return byte < 0xA0 ? Cp1252Low[byte - 0x80] : byte;
    default:
        return Cp850[byte - 0x80];
    }
}

void AppendUtf8(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, so that no other spelling of '/', '\' or '.' gets
// through.
bool IsValidUtf8(const std::uint8_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        std::uint8_t lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t point;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (length - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
            point = (point << 6) | (text[i + k] & 0x3F);
        }
        static const std::uint32_t Least[] = {0, 0x80, 0x800, 0x10000};
        if (point < Least[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// The bytes up to the first zero byte, as the directory reader takes them.
std::size_t UpToZero(const std::uint8_t* text, std::size_t length) {
    std::size_t n = 0;
    while (n < length && text[n] != 0)
        ++n;
    return n;
}

std::string WithBackslashes(const std::uint8_t* text, std::size_t length) {
    std::string out(reinterpret_cast<const char*>(text), length);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

bool StampExactTime(PlatformFile file, const std::uint8_t* extra, std::uint32_t length) {
    std::int64_t ticks = 0;
    return ExactTimeOfExtra(extra, length, &ticks) && SetLastWriteTimeExact(file, ticks);
}

} // namespace

bool IsKnownNameCodePage(int codePage) {
    return codePage == 437 || codePage == 850 || codePage == 858 || codePage == 1252;
}

bool HostWritesUtf8Names(std::uint8_t host) {
    return host == 3 || host == 19;
}

std::string DecodeEntryName(const std::uint8_t* name, std::size_t length, std::uint16_t flags,
                            const std::uint8_t* extra, std::uint32_t extraLength, int codePage,
                            std::uint8_t host) {
    const std::size_t used = UpToZero(name, length);
    if ((flags & Utf8NameFlag) && IsValidUtf8(name, used)) return WithBackslashes(name, used);
    std::uint32_t size = 0;
    const std::uint8_t* unicode = FindExtraBlock(extra, extraLength, UnicodePathTag, &size);
    if (unicode && size > 5 && unicode[0] == 1 &&
        Read32(unicode + 1) == ~Crc32Advance(0xFFFFFFFF, name, length)) {
        const std::size_t unicodeLength = UpToZero(unicode + 5, size - 5);
        if (unicodeLength > 0 && IsValidUtf8(unicode + 5, unicodeLength))
            return WithBackslashes(unicode + 5, unicodeLength);
    }
    if ((HostWritesUtf8Names(host) || codePage == ForcedUtf8Names) && IsValidUtf8(name, used))
        return WithBackslashes(name, used);
    std::string out;
    out.reserve(used + used / 2);
    for (std::size_t i = 0; i < used; ++i) {
        std::uint8_t byte = name[i];
        AppendUtf8(out, byte == '/' ? '\\' : CodePoint(byte, codePage));
    }
    return out;
}

std::string DecodedEntryName(const DirectoryCursor& cursor, int codePage) {
    const std::uint8_t* record = cursor.Data + cursor.RecordStart;
    const std::uint16_t nameLength = Read16(record + 28);
    // Bytes 4 and 5: "version made by", the host system in the high byte.
    return DecodeEntryName(record + 46, nameLength, cursor.Flags, record + 46 + nameLength,
                           Read16(record + 30), codePage, record[5]);
}

std::string EncodeInCodePage(const std::string& utf8, int codePage) {
    if (codePage == ForcedUtf8Names) return utf8;
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        std::uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k)
            point = (point << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        i += extra + 1;
        char byte = '?';
        for (unsigned candidate = 0; candidate < 256; ++candidate) {
            if (CodePoint(static_cast<std::uint8_t>(candidate), codePage) == point) {
                byte = static_cast<char>(candidate);
                break;
            }
        }
        out += byte;
    }
    return out;
}

bool EntryPasswordIsUtf8(const DirectoryCursor& cursor, int codePage) {
    const std::uint8_t* record = cursor.Data + cursor.RecordStart;
    return (cursor.Flags & Utf8NameFlag) || HostWritesUtf8Names(record[5]) ||
           codePage == ForcedUtf8Names;
}

bool ExactTimeOfExtra(const std::uint8_t* extra, std::uint32_t length, std::int64_t* ticks) {
    std::uint32_t size = 0;
    const std::uint8_t* ntfs = FindExtraBlock(extra, length, NtfsTag, &size);
    if (ntfs && size >= 4) {
        const std::uint8_t* attribute = FindExtraBlock(ntfs + 4, size - 4, 1, &size);
        if (attribute && size >= 8) {
            const std::int64_t value = static_cast<std::int64_t>(Read64(attribute));
            if (value > 0) {
                *ticks = value;
                return true;
            }
        }
    }
    const std::uint8_t* stamp = FindExtraBlock(extra, length, ExtendedTimestampTag, &size);
    if (stamp && size >= 5 && (stamp[0] & 1)) {
        *ticks =
            (static_cast<std::int64_t>(Read32(stamp + 1)) + SecondsFrom1601To1970) * TicksPerSecond;
        return true;
    }
    // The two Unix fields put the access time first and the modification
    // time second, 4 bytes each, in seconds since 1970 UTC.
    for (const std::uint16_t tag : {OldUnixTag, PkwareUnixTag}) {
        const std::uint8_t* field = FindExtraBlock(extra, length, tag, &size);
        if (field && size >= 8) {
            *ticks = (static_cast<std::int64_t>(Read32(field + 4)) + SecondsFrom1601To1970) *
                     TicksPerSecond;
            return true;
        }
    }
    return false;
}

bool ExactEntryTime(const DirectoryCursor& cursor, std::int64_t* ticks) {
    const std::uint8_t* record = cursor.Data + cursor.RecordStart;
    const std::uint16_t nameLength = Read16(record + 28);
    return ExactTimeOfExtra(record + 46 + nameLength, Read16(record + 30), ticks);
}

void UseExactTimes() {
    Extensions.StampExactTime = &StampExactTime;
}
