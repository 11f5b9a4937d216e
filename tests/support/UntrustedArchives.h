// Archives made by hand, each with one thing that a reader must not believe
// or must read as other readers do: records that point at another entry's
// bytes, records that disagree with their entries, a stub with bytes behind
// the archive too, folders marked only by their attributes, strong
// encryption, sizes given only in the directory, Unix times, a directory
// that counts more entries than it can hold, control characters in a name,
// an entry without a name. Built from fixed bytes, every time the same.
// Shared by the tests of ziptool and of the folder extraction.
#pragma once

#include "ZipWriter.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace untrusted {

using ziptest::Bytes;

// The modification times of the Unix fields, seconds since 1970 UTC:
// 2021-03-04 05:06:08 and 2022-11-12 09:10:20.
constexpr std::int64_t OldUnixSeconds = 1614834368;
constexpr std::int64_t PkwareUnixSeconds = 1668244220;

// 201 bytes of text, first.txt's data.
inline std::string FirstText() {
    std::string text;
    for (int i = 0; text.size() < 201; ++i)
        text += "line " + std::to_string(i) + " of first.txt\n";
    return text.substr(0, 201);
}

// first.txt (201 bytes) and second.txt (6), as a writer lays them out.
inline ziptest::ZipWriter TwoEntries() {
    ziptest::ZipWriter writer;
    writer.Add("first.txt", FirstText());
    writer.Add("second.txt", "second");
    return writer;
}

// The second record's local header offset set to 0: second.txt's record
// points at first.txt's bytes.
inline Bytes MisdirectedRecord() {
    ziptest::ZipWriter writer = TwoEntries();
    Bytes archive = writer.Build();
    const std::size_t second = writer.DirectoryOffset() + 46 + 9;
    ziptest::Patch32(archive, second + 42, 0);
    return archive;
}

// A copy of first.txt's record named third.txt appended to the directory,
// the end record's counts and size grown with it: one span of data under
// two names.
inline Bytes RecordCopiedUnderAnotherName() {
    ziptest::ZipWriter writer = TwoEntries();
    const Bytes built = writer.Build();
    const std::size_t directory = writer.DirectoryOffset();
    const std::size_t end = writer.EndRecordOffset();
    Bytes copy(built.begin() + static_cast<std::ptrdiff_t>(directory),
               built.begin() + static_cast<std::ptrdiff_t>(directory + 46 + 9));
    const std::string third = "third.txt";
    std::copy(third.begin(), third.end(), copy.begin() + 46);
    Bytes archive(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(end));
    ziptest::Append(archive, copy);
    const std::size_t newEnd = archive.size();
    archive.insert(archive.end(), built.begin() + static_cast<std::ptrdiff_t>(end), built.end());
    ziptest::Patch16(archive, newEnd + 8, 3);  // entries here
    ziptest::Patch16(archive, newEnd + 10, 3); // entries in all
    ziptest::Patch32(archive, newEnd + 12, std::uint32_t(end - directory + copy.size())); // size
    return archive;
}

// first.txt and second.txt, both "second"; first.txt's local extra field
// is grown over its own data and second.txt's local header, so that its data
// are second.txt's bytes, though the directory gives the two spans apart.
// With reversed, the directory lists second.txt first.
inline Bytes DataPushedIntoTheNextSpan(bool reversed = false) {
    ziptest::ZipWriter writer;
    writer.Add("first.txt", "second").LocalExtra = {0xFE, 0xCA, 4, 0, 'p', 'a', 'd', '!'};
    writer.Add("second.txt", "second");
    Bytes archive = writer.Build();
    const std::size_t secondHeader = 30 + 9 + 8 + 6;
    const std::size_t secondData = secondHeader + 30 + 10;
    ziptest::Patch16(archive, 28, std::uint16_t(secondData - (30 + 9)));
    if (reversed) {
        const auto directory = archive.begin() + std::ptrdiff_t(writer.DirectoryOffset());
        std::rotate(directory, directory + 46 + 9, directory + 46 + 9 + 46 + 10);
    }
    return archive;
}

// good.txt as written; other.txt, whose local header says named.txt; and
// crc.txt, whose record gives another CRC-32 than its local header and data.
inline Bytes RecordsDisagreeingWithTheirEntries() {
    ziptest::ZipWriter writer;
    writer.Add("good.txt", "good");
    writer.Add("named.txt", "named");
    writer.Add("crc.txt", "crc");
    Bytes archive = writer.Build();
    const std::size_t second = writer.DirectoryOffset() + 46 + 8;
    const std::string other = "other.txt";
    std::copy(other.begin(), other.end(),
              archive.begin() + static_cast<std::ptrdiff_t>(second + 46));
    const std::size_t third = second + 46 + 9;
    ziptest::Patch32(archive, third + 16, ziptest::Crc32(ziptest::ToBytes("CRC")));
    return archive;
}

// An archive behind 300 bytes of a stub ("MZ" and filler) whose offsets
// were not adjusted for it, with bytes behind its end record too.
inline Bytes StubAndTrailingBytes() {
    Bytes stub(300, 's');
    stub[0] = 'M';
    stub[1] = 'Z';
    ziptest::ZipWriter writer;
    writer.Prepend(stub);
    writer.Add("a.txt", "alpha");
    Bytes archive = writer.Build();
    ziptest::Append(archive, std::string("bytes appended behind the archive"));
    return archive;
}

// "dir" and "full", folders by their MS-DOS directory attribute (host 0 and
// host 11) without a '/'; "dir/file.txt" inside the first; "full" has data.
inline Bytes FoldersByAttribute() {
    ziptest::ZipWriter writer;
    ziptest::ZipEntry& folder = writer.Add("dir", "");
    folder.ExternalAttributes = 0x10;
    writer.Add("dir/file.txt", "inside");
    ziptest::ZipEntry& full = writer.Add("full", "data");
    full.HostSystem = 11;
    full.ExternalAttributes = 0x10;
    return writer.Build();
}

// secret.txt, encrypted with PKWARE's strong encryption (flag bits 0 and 6,
// its decryption header 0x0017 in the extra field); the data are fixed
// bytes that stand for the encrypted ones.
inline Bytes StrongEncryption() {
    ziptest::ZipWriter writer;
    Bytes data;
    for (int i = 0; i < 40; ++i)
        data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    ziptest::ZipEntry& entry = writer.Add("secret.txt", data);
    entry.Method = 8;
    entry.Flags = 0x0041;
    entry.Crc = 0x12345678;
    entry.UncompressedSize = 28;
    Bytes extra;
    ziptest::Put16(extra, 0x0017); // strong encryption header
    ziptest::Put16(extra, 8);
    ziptest::Put16(extra, 2);      // format
    ziptest::Put16(extra, 0x6603); // algorithm: 3DES 168
    ziptest::Put16(extra, 168);    // key length
    ziptest::Put16(extra, 1);      // flags: password
    entry.LocalExtra = extra;
    entry.CentralExtra = extra;
    return writer.Build();
}

// stream.txt, stored, as a streaming writer leaves it: its local header
// gives the sizes as 0xFFFFFFFF without a ZIP64 field and sets flag bit 3;
// a ZIP64 descriptor follows the data; the record's ZIP64 field has the
// sizes.
inline Bytes SizesOnlyInTheDirectory() {
    using namespace ziptest;
    const Bytes data = ToBytes("streamed without knowing its size");
    const std::string name = "stream.txt";
    const std::uint32_t crc = Crc32(data);
    const std::uint32_t time = DosDateTime(2020, 6, 15, 13, 45, 30);
    Bytes out;
    Put32(out, 0x04034B50);
    Put16(out, 45);     // version needed: ZIP64
    Put16(out, 0x0008); // flags: descriptor
    Put16(out, 0);      // stored
    Put32(out, time);
    Put32(out, 0);          // CRC-32: in the descriptor
    Put32(out, 0xFFFFFFFF); // compressed size: unknown
    Put32(out, 0xFFFFFFFF); // uncompressed size: unknown
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 0); // no extra field
    Append(out, name);
    Append(out, data);
    Put32(out, 0x08074B50); // descriptor, ZIP64 form
    Put32(out, crc);
    Put64(out, data.size());
    Put64(out, data.size());
    const std::uint32_t directory = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x02014B50);
    out.push_back(45); // made by version 4.5
    out.push_back(0);  // on MS-DOS
    Put16(out, 45);
    Put16(out, 0x0008);
    Put16(out, 0);
    Put32(out, time);
    Put32(out, crc);
    Put32(out, 0xFFFFFFFF); // compressed size: in the ZIP64 field
    Put32(out, 0xFFFFFFFF); // uncompressed size: in the ZIP64 field
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 20);   // extra field: ZIP64, two sizes
    Put16(out, 0);    // comment
    Put16(out, 0);    // disk
    Put16(out, 0);    // internal attributes
    Put32(out, 0x20); // external attributes: archive
    Put32(out, 0);    // local header offset
    Append(out, name);
    Append(out, Zip64Extra({data.size(), data.size()}));
    const std::uint32_t size = static_cast<std::uint32_t>(out.size()) - directory;
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, size);
    Put32(out, directory);
    Put16(out, 0);
    return out;
}

// old-unix.txt with the old Unix field (0x5855) and pkware-unix.txt with
// PKWARE's (0x000d): access time, modification time, then user and group in
// the local header (and in PKWARE's central one). Their MS-DOS time is
// another day's.
inline Bytes UnixTimes() {
    using namespace ziptest;
    const auto field = [](std::uint16_t tag, std::int64_t modified, bool ids) {
        Bytes extra;
        Put16(extra, tag);
        Put16(extra, ids ? 12 : 8);
        Put32(extra, 1000000000); // access time: 2001-09-09
        Put32(extra, static_cast<std::uint32_t>(modified));
        if (ids) {
            Put16(extra, 1000); // user
            Put16(extra, 1000); // group
        }
        return extra;
    };
    ZipWriter writer;
    ZipEntry& old = writer.Add("old-unix.txt", "old");
    old.LocalExtra = field(0x5855, OldUnixSeconds, true);
    old.CentralExtra = field(0x5855, OldUnixSeconds, false);
    ZipEntry& pkware = writer.Add("pkware-unix.txt", "pkware");
    pkware.LocalExtra = field(0x000d, PkwareUnixSeconds, true);
    pkware.CentralExtra = field(0x000d, PkwareUnixSeconds, true);
    return writer.Build();
}

// The entry "\x01\x02\x03" in an archive whose ZIP64 end record counts
// 2^64 - 1 entries.
inline Bytes ImpossibleCount() {
    ziptest::ZipWriter writer;
    writer.Add("\x01\x02\x03", "abc");
    return ziptest::WithZip64End(writer.Build(), writer, ~std::uint64_t{0});
}

// "a\x01b.txt": a control character that Windows forbids in names.
inline Bytes ControlCharacterInAName() {
    ziptest::ZipWriter writer;
    writer.Add("a\x01"
               "b.txt",
               "control");
    return writer.Build();
}

// An entry with data but no name, beside a good one.
inline Bytes EmptyName() {
    ziptest::ZipWriter writer;
    writer.Add("", "nameless data");
    writer.Add("b.txt", "b");
    return writer.Build();
}

} // namespace untrusted
