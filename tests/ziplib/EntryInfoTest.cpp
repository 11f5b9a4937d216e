// What the tools read of an entry beyond the installer's needs: names in
// UTF-8, in the Unicode Path extra field or in a DOS code page, exact times
// from the NTFS and extended timestamp fields, and split archives, which
// the reader names instead of taking them for damaged ones. Runs natively
// and under Wine.
#include "EntryInfo.h"
#include "TempFolder.h"
#include "ZipRead.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ziptest;

namespace {

// "RÉSUMÉ.TXT" as DOS wrote it in code page 850 (É is 0x90).
const std::string DosResume = "R\x90SUM\x90.TXT";
// The same name in UTF-8, where É takes the two bytes C3 89; it is the expected result of many
// rows below.
const std::string Resume = "R\xC3\x89SUM\xC3\x89.TXT";

// Builds an Info-ZIP Unicode Path field: id, length, version, CRC-32 of the name as stored, then
// the UTF-8 name. The CRC-32 ties the field to one stored name, so passing a different storedName
// makes a stale field.
Bytes UnicodePathExtra(const std::string& storedName, const std::string& utf8,
                       std::uint8_t version = 1) {
    Bytes out;
    Put16(out, 0x7075);
    // The 5 covers the version byte and the four CRC-32 bytes; with "old" the length is 8.
    Put16(out, static_cast<std::uint32_t>(5 + utf8.size()));
    out.push_back(version);
    Put32(out, Crc32(ToBytes(storedName)));
    Append(out, utf8);
    return out;
}

// Builds an NTFS field with one attribute, tag 1, that holds the modification, access and creation
// times in ticks of 100 ns.
Bytes NtfsExtra(std::uint64_t modified) {
    Bytes out;
    Put16(out, 0x000a);
    // 4 reserved bytes, 2 for the tag, 2 for its length and 24 for three times make 32.
    Put16(out, 32);
    Put32(out, 0);
    Put16(out, 1);
    Put16(out, 24);
    Put64(out, modified);
    // The other two times differ by a tick or two, so a reader that takes the wrong one of the
    // three is caught.
    Put64(out, modified + 1);
    Put64(out, modified + 2);
    return out;
}

// Writes exactly one time whatever the flags say. Bit 0 marks a modification time, so flags of 2
// give a field that has none, and flags of 7 announce three times while only the first is there.
Bytes TimestampExtra(std::uint8_t flags, std::uint32_t seconds) {
    Bytes out;
    Put16(out, 0x5455);
    Put16(out, 5);
    out.push_back(flags);
    Put32(out, seconds);
    return out;
}

// Passes the length along rather than relying on a terminator, so names with a zero byte inside
// reach the decoder whole. The host argument is left at its default.
std::string Decode(const std::string& name, std::uint16_t flags, const Bytes& extra,
                   int codePage = DefaultNameCodePage) {
    return DecodeEntryName(reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), flags,
                           extra.data(), static_cast<std::uint32_t>(extra.size()), codePage);
}

TEST(EntryNames, DecodedByFlagFieldAndCodePage) {
    // Rows that claim UTF-8 but hold invalid bytes expect the code page reading instead. For the
    // overlong '/', C0 AF in 437 gives U+2514 and U+00BB, so no separator appears. The zero byte
    // row states its length, 12, because a plain literal would already stop at the zero.
    struct Case {
        const char* label;
        std::string stored;
        std::uint16_t flags;
        Bytes extra;
        int codePage;
        std::string expected;
    } cases[] = {
        {"ASCII stays", "docs/readme.txt", 0, {}, 850, "docs\\readme.txt"},
        {"DOS name in 850", DosResume, 0, {}, 850, Resume},
        {"850 letters",
         "\x82\x85\x87\x88\x8A\x93\xB7\xD4",
         0,
         {},
         850,
         "\xC3\xA9\xC3\xA0\xC3\xA7\xC3\xAA\xC3\xA8\xC3\xB4\xC3\x80\xC3\x88"},
        {"437 reads 0x9B as the cent sign", "\x9B\x82", 0, {}, 437, "\xC2\xA2\xC3\xA9"},
        {"850 reads 0x9B as o with a stroke", "\x9B", 0, {}, 850, "\xC3\xB8"},
        {"858 has the euro sign", "\xD5", 0, {}, 858, "\xE2\x82\xAC"},
        {"1252", "\xE9t\xE9\x80", 0, {}, 1252, "\xC3\xA9t\xC3\xA9\xE2\x82\xAC"},
        {"an unknown code page reads as 850", DosResume, 0, {}, 12345, Resume},
        {"UTF-8 by flag bit 11", Resume, Utf8NameFlag, {}, 850, Resume},
        {"UTF-8 flag with '/' separators",
         "d\xC3\xA9j\xC3\xA0/vu.txt",
         Utf8NameFlag,
         {},
         850,
         "d\xC3\xA9j\xC3\xA0\\vu.txt"},
        {"UTF-8 flag on bytes that are no UTF-8", DosResume, Utf8NameFlag, {}, 850, Resume},
        {"an overlong '/' is no UTF-8",
         "a\xC0\xAF"
         "b",
         Utf8NameFlag,
         {},
         437,
         "a\xE2\x94\x94\xC2\xBB"
         "b"},
        {"surrogates are no UTF-8",
         "\xED\xA0\x80",
         Utf8NameFlag,
         {},
         850,
         "\xC3\x9D\xC3\xA1\xC3\x87"},
        {"Unicode Path field", DosResume, 0, UnicodePathExtra(DosResume, "r\xC3\xA9sum\xC3\xA9/a"),
         850, "r\xC3\xA9sum\xC3\xA9\\a"},
        {"stale Unicode Path field", "NEWNAME.TXT", 0, UnicodePathExtra(DosResume, "old"), 850,
         "NEWNAME.TXT"},
        {"Unicode Path field of another version", DosResume, 0, UnicodePathExtra(DosResume, "x", 2),
         850, Resume},
        {"Unicode Path field with no UTF-8", DosResume, 0, UnicodePathExtra(DosResume, "\xC0\xAF"),
         850, Resume},
        {"flag bit 11 before the field", Resume, Utf8NameFlag, UnicodePathExtra(Resume, "other"),
         850, Resume},
        {"the name ends at a zero byte", std::string("a.txt\0hidden", 12), 0, {}, 850, "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Decode(c.stored, c.flags, c.extra, c.codePage), c.expected);
    }
    for (int codePage : {437, 850, 858, 1252})
        EXPECT_TRUE(IsKnownNameCodePage(codePage)) << codePage;
    // 65001 is the Windows number for UTF-8; it doesn't count as a code page for names, and
    // forcing UTF-8 goes through ForcedUtf8Names instead.
    EXPECT_FALSE(IsKnownNameCodePage(65001));
}

TEST(EntryNames, UnixAndOsXNamesAreUtf8WithoutTheFlag) {
    // The high byte of "version made by": 0 DOS, 3 Unix, 7 classic Macintosh,
    // 10 Windows NTFS, 19 OS X.
    const std::string ResumeIn850 = "R\xE2\x94\x9C\xC3\xABSUM\xE2\x94\x9C\xC3\xAB.TXT";
    // ResumeIn850 is what the UTF-8 bytes of É look like when each is read in 850: C3 is U+251C
    // and 89 is ë. The rows that keep their code page must show this, which proves that valid
    // UTF-8 alone doesn't switch the decoder.
    struct Case {
        const char* label;
        std::string stored;
        std::uint8_t host;
        int codePage;
        std::string expected;
    } cases[] = {
        {"Unix, UTF-8 bytes", Resume, 3, 850, Resume},
        {"OS X, UTF-8 bytes", Resume, 19, 850, Resume},
        {"Unix, bytes that are no UTF-8", DosResume, 3, 850, Resume},
        {"DOS keeps its code page", Resume, 0, 850, ResumeIn850},
        {"NTFS keeps its code page", Resume, 10, 850, ResumeIn850},
        {"classic Macintosh keeps its code page", Resume, 7, 850, ResumeIn850},
        {"forced UTF-8 on a DOS entry", Resume, 0, ForcedUtf8Names, Resume},
        {"forced UTF-8 on bytes that are no UTF-8", DosResume, 0, ForcedUtf8Names, Resume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No extra field and no flags, so the outcome rests on the host, the code page and the
        // bytes alone.
        EXPECT_EQ(DecodeEntryName(reinterpret_cast<const std::uint8_t*>(c.stored.data()),
                                  c.stored.size(), 0, nullptr, 0, c.codePage, c.host),
                  c.expected);
    }
    // A matching Unicode Path field still comes before the host's bytes.
    const Bytes field = UnicodePathExtra(Resume, "field");
    // The stored bytes are valid UTF-8 and the host is Unix, so without the field the result would
    // be Resume.
    EXPECT_EQ(DecodeEntryName(reinterpret_cast<const std::uint8_t*>(Resume.data()), Resume.size(),
                              0, field.data(), static_cast<std::uint32_t>(field.size()), 850, 3),
              "field");
}

TEST(EntryNames, DecodedNamesNeverGainSeparatorsOrDots) {
    // Every byte above 0x7F becomes a letter or sign beyond ASCII, so the
    // checks for '..', '\' and ':' see in the decoded name what they saw.
    for (int codePage : {437, 850, 858, 1252}) {
        std::string all;
        // b is an int because an unsigned char could never exceed 0xFF, and the loop would not
        // end.
        for (int b = 0x80; b <= 0xFF; ++b)
            all += static_cast<char>(b);
        const std::string decoded = Decode(all, 0, {}, codePage);
        // UTF-8 uses bytes of 0x80 and above for everything beyond ASCII, so one smaller byte
        // would mean that some character had turned into an ASCII one.
        for (unsigned char c : decoded)
            EXPECT_GE(c, 0x80) << codePage;
    }
}

TEST(EntryTimes, ExactTimeFromTheExtraField) {
    const std::uint64_t ntfs = 132456789012345678ull; // 2020-09-27 ...
    const std::uint32_t unix = 1600000000;            // 2020-09-13 12:26:40 UTC
    // 11644473600 is the number of seconds from 1601 to 1970, and a second has 10000000 ticks:
    // 1600000000 becomes 132444736000000000.
    const std::int64_t unixTicks = (std::int64_t(unix) + 11644473600ll) * 10000000;
    // The timestamp field stands first in the bytes, so the NTFS time can win only by preference,
    // not by position.
    Bytes both = TimestampExtra(1, unix);
    Append(both, NtfsExtra(ntfs));
    // A field with just the 4 reserved bytes: the id matches, but there is no attribute to read a
    // time from.
    Bytes ntfsWithoutTimes;
    Put16(ntfsWithoutTimes, 0x000a);
    Put16(ntfsWithoutTimes, 4);
    Put32(ntfsWithoutTimes, 0);
    // The reader has to step over an id it doesn't know by the length given there, 2, to reach the
    // timestamp behind it.
    Bytes unknownFirst;
    Put16(unknownFirst, 0xCAFE);
    Put16(unknownFirst, 2);
    Put16(unknownFirst, 0);
    Append(unknownFirst, TimestampExtra(7, unix));
    // The row after 2038 uses 0x90000000, beyond the signed 32-bit range: the seconds must be read
    // as unsigned, or the time would land before 1970. An NTFS time of 0 counts as no time.
    struct Case {
        const char* label;
        Bytes extra;
        bool found;
        std::int64_t ticks;
    } cases[] = {
        {"NTFS", NtfsExtra(ntfs), true, static_cast<std::int64_t>(ntfs)},
        {"extended timestamp", TimestampExtra(1, unix), true, unixTicks},
        {"after 2038", TimestampExtra(1, 0x90000000u), true,
         (std::int64_t(0x90000000u) + 11644473600ll) * 10000000},
        {"NTFS before the extended timestamp", both, true, static_cast<std::int64_t>(ntfs)},
        {"behind another field", unknownFirst, true, unixTicks},
        {"extended timestamp without its modification time", TimestampExtra(2, unix), false, 0},
        {"NTFS without times", ntfsWithoutTimes, false, 0},
        {"NTFS of time 0", NtfsExtra(0), false, 0},
        {"no field", {}, false, 0},
        {"a ZIP64 field only", Zip64Extra({1, 2}), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::int64_t ticks = 0;
        EXPECT_EQ(
            ExactTimeOfExtra(c.extra.data(), static_cast<std::uint32_t>(c.extra.size()), &ticks),
            c.found);
        // Where no time is expected, the value left in ticks is not checked.
        if (c.found) {
            EXPECT_EQ(ticks, c.ticks);
        }
    }
}

class EntryInfoArchive : public ::testing::Test {
  protected:
    std::string Write(ZipWriter& writer) {
        WriteFileBytes(temp_ / "archive.zip", writer.Build());
        return temp_.LibraryPath("archive.zip");
    }
    TempFolder temp_;
};

TEST_F(EntryInfoArchive, CursorGivesEveryEntrysNameAndTime) {
    // 2000 entries make a directory of more than 64000 bytes, walked
    // through the sliding window.
    ZipWriter writer;
    // Each directory record takes 46 fixed bytes, 10 for the name, 1 to 4 for the number and 9 for
    // the extra field, about 137000 bytes in all. Number and time both depend on i, so data taken
    // from a neighbouring entry shows.
    for (int i = 0; i < 2000; ++i) {
        ZipEntry& entry = writer.Add(DosResume + std::to_string(i), "x");
        entry.CentralExtra = TimestampExtra(1, 1600000000u + static_cast<std::uint32_t>(i));
    }
    const std::string path = Write(writer);
    DirectoryCursor cursor{};
    int result = ReadFirstEntry(path.c_str(), &cursor);
    int seen = 0;
    for (; result == 0; result = ReadNextEntry(&cursor), ++seen) {
        // Name and time are taken while the cursor still stands on the entry, before ReadNextEntry
        // moves it. The checks are ASSERTs so that one fault doesn't report up to 2000 times.
        ASSERT_EQ(DecodedEntryName(cursor, 850), Resume + std::to_string(seen));
        std::int64_t ticks = 0;
        ASSERT_TRUE(ExactEntryTime(cursor, &ticks));
        ASSERT_EQ(ticks, (1600000000ll + seen + 11644473600ll) * 10000000);
    }
    CloseDirectory(&cursor);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen, 2000);
}

TEST_F(EntryInfoArchive, SplitArchivesAreNamed) {
    struct Case {
        const char* label;
        std::uint16_t disk;
        std::uint16_t directoryDisk;
        std::uint32_t expectedDisk;
    } cases[] = {
        {"last of three parts", 2, 2, 2},
        {"directory begins on an earlier part", 1, 0, 1},
        {"whole archive", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer;
        writer.Add("a.txt", "alpha");
        Bytes bytes = writer.Build();
        // In the end record the 4-byte signature is followed by the number of this disk at offset
        // 4 and the disk where the directory starts at 6. Only these are changed; the entry itself
        // remains complete.
        Patch16(bytes, writer.EndRecordOffset() + 4, c.disk);
        Patch16(bytes, writer.EndRecordOffset() + 6, c.directoryDisk);
        WriteFileBytes(temp_ / "part.zip", bytes);
        const std::string path = temp_.LibraryPath("part.zip");
        DirectoryCursor cursor{};
        // Either number being nonzero makes the archive split. The reported Disk is that of this
        // part, which the second row shows: 1, though its directory starts on 0.
        const bool split = c.disk != 0 || c.directoryDisk != 0;
        EXPECT_EQ(ReadFirstEntry(path.c_str(), &cursor), split ? SplitArchive : 0);
        EXPECT_EQ(cursor.Disk, c.expectedDisk);
        // A split archive leaves no directory data in the cursor; CloseDirectory is still called
        // on it below.
        EXPECT_EQ(cursor.Data != nullptr, !split);
        CloseDirectory(&cursor);
        // IsArchiveFile accepts a split part as well, though its entries can't be listed.
        EXPECT_TRUE(IsArchiveFile(path.c_str()));
    }
}

TEST_F(EntryInfoArchive, FirstPartOfASplitSetIsNamed) {
    // The first part starts with the split signature and has no end record.
    ZipWriter writer;
    // 5000 bytes of data keep the cut at 3000 inside this entry, so the first part holds neither
    // directory nor end record.
    writer.Add("a.txt", Bytes(5000, 'a'));
    Bytes whole = writer.Build();
    Bytes first;
    // Little-endian, this puts 50 4B 07 08 in front; the local header that follows moves to offset
    // 4.
    Put32(first, 0x08074B50);
    first.insert(first.end(), whole.begin(), whole.begin() + 3000);
    WriteFileBytes(temp_ / "set.z01", first);
    const std::string path = temp_.LibraryPath("set.z01");
    DirectoryCursor cursor{};
    EXPECT_EQ(ReadFirstEntry(path.c_str(), &cursor), SplitArchive);
    EXPECT_EQ(cursor.Disk, 0u);
    EXPECT_TRUE(IsArchiveFile(path.c_str()));
    // Without the split signature it is just not an archive.
    first[2] = 3;
    first[3] = 4;
    // Byte 6 is the third byte of the local header's signature behind the split signature, which
    // changes from 50 4B 03 04 to 50 4B 00 04.
    first[6] = 0;
    // Writing starts at byte 4, so the file opens with that changed signature and the reader
    // answers -1 rather than SplitArchive.
    WriteFileBytes(temp_ / "set.z01", Bytes(first.begin() + 4, first.end()));
    EXPECT_EQ(ReadFirstEntry(path.c_str(), &cursor), -1);
}

} // namespace
