// The archive directory reader against archives made by the test writer:
// finding the end record, walking small and window-mode directories, the
// fields of an entry, and the archive test.
#include "TempFolder.h"
#include "ZipRead.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ziptest;

namespace {

struct Listing {
    int Result = 0; // result of the call that ended the walk
    std::vector<std::string> Names;
    std::vector<DirectoryCursor> Entries;
};

// Walks the whole directory and closes the cursor.
Listing Walk(const std::string& path) {
    Listing listing;
    DirectoryCursor cursor{};
    int result = ReadFirstEntry(path.c_str(), &cursor);
    while (result == 0) {
        listing.Names.push_back(cursor.Name);
        listing.Entries.push_back(cursor);
        result = ReadNextEntry(&cursor);
    }
    listing.Result = result;
    EXPECT_EQ(cursor.Data, nullptr) << "a walk that ended must leave the cursor closed";
    CloseDirectory(&cursor);
    return listing;
}

std::string Repeat(char c, std::size_t count) {
    return std::string(count, c);
}

std::uint32_t Read32At(const Bytes& bytes, std::size_t offset) {
    return bytes.at(offset) | (bytes.at(offset + 1) << 8) | (bytes.at(offset + 2) << 16) |
           (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}

// An executable's first bytes whose header gives an image of `size` bytes
// (a multiple of 512), filled up to it: what a self-extractor's stub is.
Bytes ExecutableStub(std::uint16_t size) {
    Bytes stub(size, 's');
    stub[0] = 'M';
    stub[1] = 'Z';
    Patch16(stub, 2, 0);          // bytes in the last page: all 512
    Patch16(stub, 4, size / 512); // pages
    return stub;
}

Bytes EndRecord(std::uint32_t directoryOffset, std::uint16_t entries = 0) {
    Bytes out;
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, entries);
    Put16(out, entries);
    Put32(out, 0);
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

class ZipReadTest : public ::testing::Test {
  protected:
    std::string Store(const std::string& name, const Bytes& bytes) {
        WriteFileBytes(temp_ / name, bytes);
        return temp_.LibraryPath(name);
    }
    TempFolder temp_;
};

TEST_F(ZipReadTest, FilesWithoutAUsableEndRecord) {
    Bytes noSignature(10000, 'x');
    Bytes shortSignature = ToBytes("PK\x05\x06");
    shortSignature.resize(21, 0);
    Bytes tailSignature(5000, 'y');
    Append(tailSignature, ToBytes("PK\x05\x06 too short"));
    struct Case {
        const char* label;
        Bytes bytes;
        int expected;
    } cases[] = {
        {"empty file", {}, -1},
        {"21 bytes with a signature", shortSignature, -1},
        {"no signature anywhere", noSignature, -1},
        {"signature without 22 bytes behind it", tailSignature, -1},
        {"only an end record", EndRecord(0), -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = Store("case.zip", c.bytes);
        DirectoryCursor cursor{};
        EXPECT_EQ(ReadFirstEntry(path.c_str(), &cursor), c.expected);
        EXPECT_EQ(cursor.Data, nullptr);
    }
    DirectoryCursor cursor{};
    EXPECT_EQ(ReadFirstEntry(temp_.LibraryPath("missing.zip").c_str(), &cursor), -1);
    EXPECT_EQ(cursor.Data, nullptr);
}

TEST_F(ZipReadTest, EmptyDirectoryBehindData) {
    Bytes bytes(60, 'd');
    Append(bytes, EndRecord(60));
    Listing listing = Walk(Store("empty.zip", bytes));
    EXPECT_EQ(listing.Result, 1);
    EXPECT_TRUE(listing.Names.empty());
}

TEST_F(ZipReadTest, EntryFieldsAreTakenFromTheDirectory) {
    ZipWriter writer;
    ZipEntry& first = writer.Add("docs/readme.txt", "hello, world");
    first.Flags = 0x0002;
    first.DosTime = DosDateTime(2001, 9, 8, 7, 6, 4);
    first.ExternalAttributes = 0xABCD0021; // read-only + archive in the low byte
    ZipEntry& second = writer.Add("bin/tool.exe", Bytes(300, 7));
    second.Method = 8;
    second.UncompressedSize = 1234;
    second.Crc = 0xDEADBEEF;
    second.HostSystem = 3;
    second.ExternalAttributes = 0x81A40021;
    Listing listing = Walk(Store("fields.zip", writer.Build()));
    ASSERT_EQ(listing.Entries.size(), 2u);
    EXPECT_EQ(listing.Result, 1);

    const DirectoryCursor& a = listing.Entries[0];
    EXPECT_STREQ(a.Name, "docs\\readme.txt");
    EXPECT_EQ(a.Flags, 0x0002);
    EXPECT_EQ(a.Method, 0);
    EXPECT_EQ(a.DosDateTime, DosDateTime(2001, 9, 8, 7, 6, 4));
    EXPECT_EQ(a.Checksum, Crc32(ToBytes("hello, world")));
    EXPECT_EQ(a.PackedSize, 12u);
    EXPECT_EQ(a.Size, 12u);
    EXPECT_EQ(a.Attributes, 0x21);
    EXPECT_EQ(a.HeaderOffset, writer.LocalOffsets()[0]);

    const DirectoryCursor& b = listing.Entries[1];
    EXPECT_STREQ(b.Name, "bin\\tool.exe");
    EXPECT_EQ(b.Method, 8);
    EXPECT_EQ(b.Checksum, 0xDEADBEEFu);
    EXPECT_EQ(b.PackedSize, 300u);
    EXPECT_EQ(b.Size, 1234u);
    EXPECT_EQ(b.Attributes, 0) << "attributes only count for host system 0";
    EXPECT_EQ(b.HeaderOffset, writer.LocalOffsets()[1]);
}

TEST_F(ZipReadTest, NamesAreCutAndConverted) {
    std::string longName = Repeat('n', 300);
    ZipWriter writer;
    writer.Add(longName, "x");
    writer.Add("a/b/c/", "");
    writer.Add(std::string("stop\0here", 9), "z");
    writer.Add(Repeat('m', 258) + "/tail", "y");
    Listing listing = Walk(Store("names.zip", writer.Build()));
    ASSERT_EQ(listing.Names.size(), 4u);
    EXPECT_EQ(listing.Names[0], Repeat('n', 259));
    EXPECT_EQ(listing.Names[1], "a\\b\\c\\");
    EXPECT_EQ(listing.Names[2], "stop");
    EXPECT_EQ(listing.Names[3], Repeat('m', 258) + "\\");
}

TEST_F(ZipReadTest, ExtraFieldsAndCommentsAreSkipped) {
    ZipWriter writer;
    ZipEntry& first = writer.Add("one", "1");
    first.Comment = "a comment on the first entry";
    first.CentralExtra = Bytes(17, 0xEE);
    writer.Add("two", "2").Comment = std::string("PK\x01\x02 inside a comment");
    writer.Add("three", "3").CentralExtra = ToBytes("PK\x05\x06");
    writer.ArchiveComment("the archive's own comment");
    Listing listing = Walk(Store("comments.zip", writer.Build()));
    EXPECT_EQ(listing.Names, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(listing.Result, 1);
}

TEST_F(ZipReadTest, TheEndRecordNearestTheEndWins) {
    // A second, empty end record hidden in the archive comment (its
    // directory offset points at itself) is the one that is used.
    ZipWriter writer;
    writer.Add("real", "data");
    Bytes probe = writer.Build();
    std::uint32_t fakePosition = static_cast<std::uint32_t>(probe.size());
    Bytes fake = EndRecord(fakePosition);
    writer.ArchiveComment(std::string(fake.begin(), fake.end()));
    EXPECT_EQ(Walk(Store("two.zip", writer.Build())).Result, 1);

    // A signature with fewer than 22 bytes behind it does not count.
    writer.ArchiveComment("....PK\x05\x06 short");
    Listing listing = Walk(Store("short.zip", writer.Build()));
    EXPECT_EQ(listing.Names, (std::vector<std::string>{"real"}));
}

TEST_F(ZipReadTest, EndRecordFoundAcrossWindowBordersAndFarBack) {
    ZipWriter writer;
    writer.Add("entry", "data");
    // The search windows end at the end of the file, so a comment of c bytes
    // puts the signature at 4096 - 22 - c bytes from the first window's
    // start: the lengths below straddle the border of the first two windows,
    // and the last ones need many windows.
    for (std::size_t commentLength :
         {4072u, 4073u, 4074u, 4075u, 4076u, 4077u, 4078u, 8150u, 8152u, 65535u}) {
        SCOPED_TRACE(commentLength);
        writer.ArchiveComment(Repeat('c', commentLength));
        Listing listing = Walk(Store("border.zip", writer.Build()));
        EXPECT_EQ(listing.Names, (std::vector<std::string>{"entry"}));
    }
}

TEST_F(ZipReadTest, LargeDirectoryIsWalkedInWindowMode) {
    // About 70000 bytes of records of varying lengths, so that records cross
    // the 64000-byte window at arbitrary places.
    ZipWriter writer;
    std::vector<std::string> expected;
    std::size_t directorySize = 0;
    for (int i = 0; directorySize < 70000; ++i) {
        std::string name =
            "folder/file" + std::to_string(i) + Repeat('_', static_cast<std::size_t>(i % 97));
        ZipEntry& entry = writer.Add(name, "");
        entry.Comment = Repeat('c', static_cast<std::size_t>(i % 31));
        entry.CentralExtra = Bytes(static_cast<std::size_t>(i % 13), 0);
        directorySize += 46 + name.size() + entry.Comment.size() + entry.CentralExtra.size();
        std::string converted = name;
        converted[6] = '\\';
        expected.push_back(converted);
    }
    Bytes archive = writer.Build();
    ASSERT_GE(writer.EndRecordOffset() - writer.DirectoryOffset(), 70000u);

    DirectoryCursor cursor{};
    std::string path = Store("large.zip", archive);
    ASSERT_EQ(ReadFirstEntry(path.c_str(), &cursor), 0);
    EXPECT_EQ(cursor.Loaded, 64000) << "window mode";
    CloseDirectory(&cursor);

    Listing listing = Walk(path);
    EXPECT_EQ(listing.Result, 1);
    EXPECT_EQ(listing.Names, expected);
    for (std::size_t i = 0; i < listing.Entries.size(); ++i) {
        ASSERT_EQ(listing.Entries[i].HeaderOffset, writer.LocalOffsets()[i]) << i;
    }
}

TEST_F(ZipReadTest, WindowModeNeverReadsBeyondTheBytesRead) {
    // The last record claims a comment that runs past the end of the file.
    // Its bytes were never read; the rest of the window still holds records
    // from the previous load, which must not be listed.
    ZipWriter writer;
    for (int i = 0; i < 1000; ++i)
        writer.Add("entry" + std::to_string(1000 + i) + Repeat('x', 40), "");
    Bytes archive = writer.Build();
    std::size_t end = writer.EndRecordOffset();
    std::size_t lastRecord = end - (46 + 49);
    ASSERT_EQ(archive[lastRecord], 'P');
    ASSERT_EQ(archive[lastRecord + 2], 1);
    Patch16(archive, lastRecord + 32, 200); // 95 + 200 > what remains of the file
    Listing listing = Walk(Store("overrun.zip", archive));
    EXPECT_EQ(listing.Result, DirectoryDamaged);
    ASSERT_EQ(listing.Names.size(), 999u);
    EXPECT_EQ(listing.Names.back(), "entry1998" + Repeat('x', 40));
}

TEST_F(ZipReadTest, DirectoryOffsetBehindTheEndRecordIsDamage) {
    ZipWriter writer;
    writer.Add("entry", "data");
    Bytes archive = writer.Build();
    std::uint32_t end = static_cast<std::uint32_t>(writer.EndRecordOffset());
    for (std::uint32_t offset :
         {end + 1, end + 3, end + 4, end + 5, end + 1000, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(offset);
        Patch32(archive, end + 16, offset);
        Listing listing = Walk(Store("behind.zip", archive));
        EXPECT_EQ(listing.Result, DirectoryDamaged);
        EXPECT_TRUE(listing.Names.empty());
    }
}

// ---- Damage, bytes in front, end-record candidates, ZIP64 ---------------------

TEST_F(ZipReadTest, DamagedDirectoriesAreToldFromTheirEnd) {
    ZipWriter writer;
    writer.Add("one", "1");
    writer.Add("two", "2");
    const Bytes intact = writer.Build();
    const std::size_t end = writer.EndRecordOffset();
    const std::size_t second = writer.DirectoryOffset() + 46 + 3;

    Bytes brokenSignature = intact;
    brokenSignature[second + 2] = 9;
    Bytes tooFew = intact;
    Patch16(tooFew, end + 8, 3);
    Patch16(tooFew, end + 10, 3);
    Bytes tooMany = intact;
    Patch16(tooMany, end + 10, 1);
    Bytes pastTheFile = intact;
    Patch32(pastTheFile, end + 16, 0x7FFFFFF0);
    // (Offset alone wrong is read as bytes in front of the archive.)
    Bytes intoTheData = intact;
    Patch32(intoTheData, end + 12, 7);
    Patch32(intoTheData, end + 16, 5);
    Bytes runsPastTheEnd = intact;
    Patch16(runsPastTheEnd, second + 32, 500); // a comment longer than what follows

    // A record longer than the 64000-byte window cannot be read whole.
    ZipWriter large;
    large.Add("first", "");
    large.Add("huge", "").Comment = Repeat('c', 65000);
    large.Add("after", "");
    Bytes longRecord = large.Build();

    // 70000 records: the 16-bit count of the end record wraps.
    ZipWriter many;
    for (int i = 0; i < 70000; ++i)
        many.Add(std::to_string(i), "");
    Bytes wrapped = many.Build();

    struct Case {
        const char* label;
        const Bytes& bytes;
        std::size_t listed;
        int result;
    } cases[] = {
        {"intact", intact, 2, 1},
        {"second record without its signature", brokenSignature, 1, DirectoryDamaged},
        // Three records need 138 bytes at least: refused before the first.
        {"fewer records than counted", tooFew, 0, DirectoryDamaged},
        {"more records than counted", tooMany, 2, DirectoryDamaged},
        {"directory offset past the file", pastTheFile, 0, DirectoryDamaged},
        {"directory offset and size both wrong", intoTheData, 0, DirectoryDamaged},
        {"record running into the end record", runsPastTheEnd, 1, DirectoryDamaged},
        {"record longer than the window", longRecord, 1, DirectoryDamaged},
        {"70000 records, count wrapped", wrapped, 70000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Listing listing = Walk(Store("case.zip", c.bytes));
        EXPECT_EQ(listing.Names.size(), c.listed);
        EXPECT_EQ(listing.Result, c.result);
    }

    // The cursor tells how far the walk came, also after it closed.
    DirectoryCursor cursor{};
    std::string path = Store("broken.zip", brokenSignature);
    ASSERT_EQ(ReadFirstEntry(path.c_str(), &cursor), 0);
    EXPECT_EQ(ReadNextEntry(&cursor), DirectoryDamaged);
    EXPECT_EQ(cursor.EntriesRead, 1u);
    EXPECT_EQ(cursor.DeclaredEntries, 2u);
    EXPECT_EQ(cursor.Data, nullptr);
}

TEST_F(ZipReadTest, BytesInFrontAreShiftedOver) {
    // A self-extractor made by joining a stub and an archive: the offsets
    // count from the archive, not from the file.
    Bytes stub(5002, 's');
    stub[0] = 'M';
    stub[1] = 'Z';
    ZipWriter writer;
    writer.Add("first.txt", "one");
    writer.Add("sub/second.txt", "two");
    writer.Prepend(stub);
    std::string path = Store("sfx.exe", writer.Build());
    Listing listing = Walk(path);
    EXPECT_EQ(listing.Result, 1);
    ASSERT_EQ(listing.Names, (std::vector<std::string>{"first.txt", "sub\\second.txt"}));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(listing.Entries[i].LeadingBytes, 5002u);
        EXPECT_EQ(listing.Entries[i].HeaderOffset, 5002u + writer.LocalOffsets()[i]);
    }
    EXPECT_TRUE(IsArchiveFile(path.c_str()));

    // Without the stub there is nothing to shift.
    writer.Prepend({});
    EXPECT_EQ(Walk(Store("plain.zip", writer.Build())).Entries.at(0).LeadingBytes, 0u);

    // A directory that is neither where its offset nor where its size says
    // is damaged.
    writer.Prepend(stub);
    Bytes wrongSize = writer.Build();
    Patch32(wrongSize, writer.EndRecordOffset() + 12, 10);
    EXPECT_EQ(Walk(Store("wrong.zip", wrongSize)).Result, DirectoryDamaged);
}

TEST_F(ZipReadTest, EndRecordCandidatesMustBeConsistent) {
    ZipWriter writer;
    writer.Add("a.txt", "alpha");
    writer.Add("b.txt", "beta");
    // A comment that holds the signature with arbitrary bytes behind it, as
    // a comment may by chance.
    writer.ArchiveComment(std::string("note PK\x05\x06 ") + Repeat('z', 30) + " end");
    Listing inComment = Walk(Store("comment.zip", writer.Build()));
    EXPECT_EQ(inComment.Result, 1);
    EXPECT_EQ(inComment.Names, (std::vector<std::string>{"a.txt", "b.txt"}));

    // A whole end record in the comment, whose directory offset points into
    // the data and whose comment does not reach the end of the file.
    Bytes fake = EndRecord(3, 1);
    Patch16(fake, 20, 2);
    writer.ArchiveComment(std::string(fake.begin(), fake.end()) + "trailing bytes");
    Listing fakeRecord = Walk(Store("fake.zip", writer.Build()));
    EXPECT_EQ(fakeRecord.Names, (std::vector<std::string>{"a.txt", "b.txt"}));

    // Bytes behind the archive: the comment no longer reaches the end of
    // the file, but the directory the record names is there.
    writer.ArchiveComment("");
    Bytes trailing = writer.Build();
    Append(trailing, ToBytes("appended after the archive"));
    EXPECT_EQ(Walk(Store("trailing.zip", trailing)).Names.size(), 2u);
}

TEST_F(ZipReadTest, AnArchiveStoredInADamagedOneIsNotTakenForIt) {
    // An archive holding a stored archive as its last entry. When its own end
    // record is lost, the one found is the inner archive's, whose directory
    // lies where its size says: it must not pass for a stub and an archive.
    ZipWriter inner;
    inner.Add("in1.txt", "inner one");
    inner.Add("in2.txt", "inner two");
    const Bytes innerBytes = inner.Build();
    ZipWriter outer;
    outer.Add("a.txt", "outer a");
    outer.Add("inner.zip", innerBytes);
    const Bytes intact = outer.Build();
    const std::size_t innerEnd = outer.LocalOffsets()[1] + 30 + 9 + innerBytes.size();

    Bytes signatureChanged = intact;
    signatureChanged[outer.EndRecordOffset() + 3] = 7;
    const Bytes cutAfterTheInnerArchive(intact.begin(),
                                        intact.begin() + static_cast<std::ptrdiff_t>(innerEnd));
    const Bytes cutInTheDirectory(intact.begin(),
                                  intact.begin() + static_cast<std::ptrdiff_t>(innerEnd + 60));
    // A self-extractor holding the outer archive, cut the same way: the
    // inner archive's first local header does stand at the shifted offset,
    // but the outer entry's local header stands right in front of it.
    Bytes cutSelfExtractor = ExecutableStub(1024);
    Append(cutSelfExtractor, cutAfterTheInnerArchive);
    Bytes cutBehindText = ToBytes("a line of text\n");
    Append(cutBehindText, cutAfterTheInnerArchive);
    // The same bytes behind a stub that is not an archive are a self-extractor.
    Bytes behindAStub(3000, 's');
    behindAStub[0] = 'M';
    behindAStub[1] = 'Z';
    Append(behindAStub, innerBytes);
    Bytes behindAnExecutable = ExecutableStub(1024);
    Append(behindAnExecutable, innerBytes);
    // A directory found by its size whose first entry's local header is not
    // at the shifted offset.
    Bytes firstHeaderMissed = behindAStub;
    Patch32(firstHeaderMissed, 3000 + inner.DirectoryOffset() + 42, 3);
    struct Case {
        const char* label;
        const Bytes& bytes;
        int result;
        std::vector<std::string> names;
        bool archive; // IsArchiveFile takes it
    } cases[] = {
        {"intact", intact, 1, {"a.txt", "inner.zip"}, true},
        {"end signature changed", signatureChanged, DirectoryDamaged, {}, true},
        {"cut right after the inner archive", cutAfterTheInnerArchive, DirectoryDamaged, {}, true},
        {"cut inside the directory", cutInTheDirectory, DirectoryDamaged, {}, true},
        {"self-extractor cut after the inner archive",
         cutSelfExtractor,
         DirectoryDamaged,
         {},
         true},
        {"text, then the cut archive", cutBehindText, DirectoryDamaged, {}, false},
        {"inner archive behind a stub", behindAStub, 1, {"in1.txt", "in2.txt"}, true},
        {"inner archive behind an executable", behindAnExecutable, 1, {"in1.txt", "in2.txt"}, true},
        {"first local header not at the shifted offset",
         firstHeaderMissed,
         DirectoryDamaged,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Store("case.zip", c.bytes);
        Listing listing = Walk(path);
        EXPECT_EQ(listing.Result, c.result);
        EXPECT_EQ(listing.Names, c.names);
        EXPECT_EQ(IsArchiveFile(path.c_str()), c.archive);
    }
}

// The built archive with a directory signature record ("PK" 5 5) of `data`
// put right before its end record, which counts it in the directory's size.
Bytes WithDirectorySignature(const Bytes& built, const ZipWriter& writer, const Bytes& data) {
    const auto end = static_cast<std::ptrdiff_t>(writer.EndRecordOffset());
    Bytes record;
    Put32(record, 0x05054B50);
    Put16(record, static_cast<std::uint32_t>(data.size()));
    Append(record, data);
    Bytes out(built.begin(), built.begin() + end);
    Append(out, record);
    out.insert(out.end(), built.begin() + end, built.end());
    Patch32(out, out.size() - 22 + 12, Read32At(out, out.size() - 22 + 12) + record.size());
    return out;
}

TEST_F(ZipReadTest, DirectorySignatureRecordsAndEmptyArchivesBehindAStub) {
    ZipWriter writer;
    writer.Add("a.txt", "alpha");
    writer.Add("b.txt", "beta");
    const Bytes signed_ = WithDirectorySignature(writer.Build(), writer, Bytes(40, 0xA5));
    const Bytes emptySignature = WithDirectorySignature(writer.Build(), writer, {});
    // A signature record that is not the last thing before the end record.
    Bytes notLast = WithDirectorySignature(writer.Build(), writer, Bytes(40, 0xA5));
    Patch16(notLast, writer.EndRecordOffset() + 4, 30);
    ZipWriter behindStub;
    behindStub.Add("c.txt", "gamma");
    behindStub.Prepend(Bytes(700, 'x'));
    const Bytes stubAndSignature =
        WithDirectorySignature(behindStub.Build(), behindStub, Bytes(10, 1));

    // A large directory read through the sliding window, then the record.
    ZipWriter large;
    for (int i = 0; i < 1500; ++i)
        large.Add("entry" + std::to_string(i) + Repeat('n', 40), "");
    const Bytes largeSigned = WithDirectorySignature(large.Build(), large, Bytes(300, 7));

    Bytes emptyBehindStub(600, 'z');
    emptyBehindStub[0] = 'M';
    emptyBehindStub[1] = 'Z';
    Append(emptyBehindStub, EndRecord(0));
    Bytes emptyCountingOne = emptyBehindStub;
    Patch16(emptyCountingOne, emptyCountingOne.size() - 12, 1);
    Patch16(emptyCountingOne, emptyCountingOne.size() - 14, 1);
    Bytes emptyWithTrailingBytes = emptyBehindStub;
    Append(emptyWithTrailingBytes, ToBytes("behind"));
    struct Case {
        const char* label;
        const Bytes& bytes;
        int result;
        std::size_t listed;
        bool archive; // IsArchiveFile
    } cases[] = {
        {"signature record", signed_, 1, 2, true},
        {"signature record without data", emptySignature, 1, 2, true},
        {"signature record not right before the end", notLast, DirectoryDamaged, 2, true},
        {"signature record behind a stub", stubAndSignature, 1, 1, true},
        {"signature record after a window-mode directory", largeSigned, 1, 1500, true},
        {"empty archive behind a stub", emptyBehindStub, 1, 0, true},
        {"empty archive behind a stub, counting one entry", emptyCountingOne, DirectoryDamaged, 0,
         false},
        {"empty end record that does not end the file", emptyWithTrailingBytes, DirectoryDamaged, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Store("case.zip", c.bytes);
        Listing listing = Walk(path);
        EXPECT_EQ(listing.Result, c.result);
        EXPECT_EQ(listing.Names.size(), c.listed);
        EXPECT_EQ(IsArchiveFile(path.c_str()), c.archive);
    }
}

TEST_F(ZipReadTest, Zip64FieldsAndEndRecord) {
    const std::uint64_t fiveGigabytes = 5000000000u;
    ZipWriter writer;
    writer.Add("big.bin", "data").CentralExtra = Zip64Extra({fiveGigabytes, 4, 0});
    writer.Add("small.txt", "small");
    Bytes built = writer.Build();
    const std::size_t first = writer.DirectoryOffset();
    Patch32(built, first + 20, 0xFFFFFFFF);
    Patch32(built, first + 24, 0xFFFFFFFF);
    Patch32(built, first + 42, 0xFFFFFFFF);

    Listing listing = Walk(Store("zip64.zip", WithZip64End(built, writer, 2)));
    EXPECT_EQ(listing.Result, 1);
    ASSERT_EQ(listing.Names, (std::vector<std::string>{"big.bin", "small.txt"}));
    EXPECT_EQ(listing.Entries[0].Size, fiveGigabytes);
    EXPECT_EQ(listing.Entries[0].PackedSize, 4u);
    EXPECT_EQ(listing.Entries[0].HeaderOffset, 0u);
    EXPECT_EQ(listing.Entries[1].Size, 5u);
    EXPECT_EQ(listing.Entries[1].HeaderOffset, writer.LocalOffsets()[1]);

    // The count that matters is the ZIP64 end record's.
    EXPECT_EQ(Walk(Store("count.zip", WithZip64End(built, writer, 3))).Result, DirectoryDamaged);

    // Only the escaped fields are in the extra field: here the offset alone.
    ZipWriter offsetOnly;
    offsetOnly.Add("x", "x");
    offsetOnly.Add("y", "y").CentralExtra = Zip64Extra({0});
    Bytes onlyOffset = offsetOnly.Build();
    Patch32(onlyOffset, offsetOnly.DirectoryOffset() + 47 + 42, 0xFFFFFFFF);
    Listing offsetListing = Walk(Store("offset.zip", onlyOffset));
    ASSERT_EQ(offsetListing.Entries.size(), 2u);
    EXPECT_EQ(offsetListing.Entries[1].HeaderOffset, 0u);
    EXPECT_EQ(offsetListing.Entries[1].Size, 1u);

    // An escaped field without its value in the extra field is damage.
    Bytes missing = onlyOffset;
    Patch32(missing, offsetOnly.DirectoryOffset() + 47 + 24, 0xFFFFFFFF);
    EXPECT_EQ(Walk(Store("missing.zip", missing)).Result, DirectoryDamaged);
}

TEST_F(ZipReadTest, ClosedCursorsStayClosed) {
    ZipWriter writer;
    writer.Add("only", "1");
    std::string path = Store("one.zip", writer.Build());
    DirectoryCursor cursor{};
    ASSERT_EQ(ReadFirstEntry(path.c_str(), &cursor), 0);
    EXPECT_NE(cursor.Data, nullptr);
    EXPECT_EQ(ReadNextEntry(&cursor), 1);
    EXPECT_EQ(cursor.Data, nullptr);
    EXPECT_EQ(ReadNextEntry(&cursor), -2);
    CloseDirectory(&cursor);
    CloseDirectory(&cursor);
    EXPECT_EQ(cursor.Data, nullptr);

    // Closing in the middle of a window-mode walk releases the file too.
    ZipWriter large;
    for (int i = 0; i < 800; ++i)
        large.Add("a/long/enough/name/" + std::to_string(i) + Repeat('q', 60), "");
    std::string largePath = Store("large.zip", large.Build());
    ASSERT_EQ(ReadFirstEntry(largePath.c_str(), &cursor), 0);
    ASSERT_EQ(cursor.Loaded, 64000);
    CloseDirectory(&cursor);
    CloseDirectory(&cursor);
    EXPECT_EQ(cursor.Data, nullptr);
}

TEST_F(ZipReadTest, SeveralCursorsAtOnce) {
    ZipWriter one;
    one.Add("x1", "");
    one.Add("x2", "");
    ZipWriter two;
    two.Add("y1", "");
    two.Add("y2", "");
    std::string a = Store("a.zip", one.Build());
    std::string b = Store("b.zip", two.Build());
    DirectoryCursor first{};
    DirectoryCursor second{};
    ASSERT_EQ(ReadFirstEntry(a.c_str(), &first), 0);
    ASSERT_EQ(ReadFirstEntry(b.c_str(), &second), 0);
    ASSERT_EQ(ReadNextEntry(&first), 0);
    ASSERT_EQ(ReadNextEntry(&second), 0);
    EXPECT_STREQ(first.Name, "x2");
    EXPECT_STREQ(second.Name, "y2");
    CloseDirectory(&first);
    CloseDirectory(&second);
}

// ---- IsArchiveFile -----------------------------------------------------------

Bytes Executable(std::uint16_t lastPageBytes, std::uint16_t pages, std::size_t archiveAt) {
    Bytes bytes(archiveAt, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Patch16(bytes, 2, lastPageBytes);
    Patch16(bytes, 4, pages);
    Append(bytes, ToBytes("PK\x03\x04 and the rest of an archive"));
    return bytes;
}

TEST_F(ZipReadTest, ArchiveTest) {
    Bytes local = ToBytes("PK\x03\x04 the rest");
    Bytes shortLocal = ToBytes("PK\x03\x04xxxxx"); // 9 bytes
    Bytes tenLocal = ToBytes("PK\x03\x04xxxxxx");  // exactly 10
    struct Case {
        const char* label;
        const char* name;
        Bytes bytes;
        bool expected;
    } cases[] = {
        {"local header signature", "plain.zip", local, true},
        {"exactly 10 bytes", "ten.zip", tenLocal, true},
        {"9 bytes", "nine.zip", shortLocal, false},
        {"text", "text.txt", ToBytes("just some text here"), false},
        {"MZ, image end exactly at the archive", "exact.exe", Executable(100, 3, 1124), true},
        {"MZ, archive one byte after the image end", "onebefore.exe", Executable(99, 3, 1123 + 1),
         true},
        {"MZ, archive two bytes after the image end", "twobefore.exe", Executable(98, 3, 1122 + 2),
         false},
        {"MZ, last page full (0 means 512)", "fullpage.exe", Executable(0, 2, 1024), true},
        {"MZ, no pages", "nopages.exe", Executable(0, 0, 600), false},
        {"MZ, image end past the file", "past.exe", Executable(0, 40, 600), false},
        {"MZ without an archive", "bare.exe", Bytes{'M', 'Z', 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsArchiveFile(Store(c.name, c.bytes).c_str()), c.expected);
    }
}

TEST_F(ZipReadTest, ArchiveTestRefusesWhatIsNotAFile) {
    std::filesystem::create_directory(temp_ / "folder.zip");
    WriteFileBytes(temp_ / "nodot", ToBytes("PK\x03\x04 the rest"));
    std::filesystem::create_directory(temp_ / "in.folder");
    WriteFileBytes(temp_ / "in.folder" / "nodot", ToBytes("PK\x03\x04 the rest"));
    std::string tooLong =
        temp_.LibraryPath(Repeat('l', 256 - temp_.LibraryPath("").size()) + ".zip");
    ASSERT_EQ(tooLong.size(), 260u);
    WriteFileBytes(tooLong.substr(temp_.LibraryPath("").size()), ToBytes("PK\x03\x04 the rest"));
    std::string atLimit = temp_.LibraryPath("");
    atLimit += Repeat('k', 259 - atLimit.size() - 4) + ".zip";
    ASSERT_EQ(atLimit.size(), 259u);
    WriteFileBytes(atLimit.substr(temp_.LibraryPath("").size()), ToBytes("PK\x03\x04 the rest"));
    struct Case {
        const char* label;
        std::string path;
        bool expected;
    } cases[] = {
        {"folder", temp_.LibraryPath("folder.zip"), false},
        {"folder with a trailing backslash", temp_.LibraryPath("folder.zip") + "\\", false},
        {"missing file", temp_.LibraryPath("missing.zip"), false},
        {"path of 260 characters", tooLong, false},
        {"path of 259 characters", atLimit, true},
        {"a dot only in a folder name counts", temp_.LibraryPath("in.folder") + "\\nodot", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsArchiveFile(c.path.c_str()), c.expected);
    }
    // No '.' anywhere on the path: only a relative path can show that.
    EXPECT_FALSE(IsArchiveFile("nodot"));
}

} // namespace
