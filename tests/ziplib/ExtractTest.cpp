// The extraction driver with stored entries: local header checks, output
// preparation with its folder walk, the stored copy (also with a data
// descriptor after zero sizes), CRC checks, the busy mark, the time stamp
// and the shared helpers. Runs natively and under Wine.
#include "BitWriter.h"
#include "TempFolder.h"
#include "TemporaryNames.h"
#include "ZipWriter.h"
#include "decoders.h"
#include "platform.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

Bytes RandomBytes(std::size_t count, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes
    // natively and under Wine. Each byte is the low eight bits of one number drawn.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::string Repeat(char c, std::size_t count) {
    return std::string(count, c);
}

class ExtractTest : public ::testing::Test {
  protected:
    // Writes the archive and remembers where its entries start.
    void Store(ZipWriter& writer) {
        // Tests that change the built bytes before writing them cannot use Store. They follow the
        // same order by hand: Build, then LocalOffsets, then the file.
        Bytes bytes = writer.Build();
        offsets_ = writer.LocalOffsets();
        WriteFileBytes(temp_ / "archive.zip", bytes);
    }
    int Extract(const std::string& output, std::size_t entry = 0, std::uint16_t attributes = 0) {
        // The function at() throws when offsets_ has no such entry, so a test that forgot to fill
        // it stops and does not extract from a made-up offset. Window and id are 0: no
        // notifications and no polling.
        return ExtractZipEntry(archive_.c_str(), temp_.LibraryPath(output).c_str(), attributes,
                               static_cast<std::int32_t>(offsets_.at(entry)), 0, 0);
    }
    // Nothing but the archive is left in the test folder.
    void ExpectNothingExtracted() {
        for (const auto& item : fs::directory_iterator(temp_.Root())) {
            EXPECT_EQ(item.path().filename(), "archive.zip") << "left behind: " << item.path();
        }
    }
    // Checked after each test because Decoder is shared by the whole process: a busy mark left set
    // would make later extractions fail far from the cause.
    void TearDown() override {
        EXPECT_FALSE(Decoder.Busy);
        EXPECT_EQ(Decoder.Window, nullptr);
    }

    TempFolder temp_;
    // Initialised from temp_ and so has to be declared after it, since members are initialised in
    // the order of their declaration.
    std::string archive_ = temp_.LibraryPath("archive.zip");
    std::vector<std::uint32_t> offsets_;
};

TEST_F(ExtractTest, StoredEntries) {
    // A complete descriptor in the middle of the data: signature, checksum and two sizes. Twelve
    // bytes stand before the signature while the sizes say 14, so a scan that compares them with
    // what it has passed goes on to the real one; a scan that trusted the signature alone would
    // cut the entry short.
    Bytes falseDescriptor = ToBytes("text before PK\x07\x08");
    Put32(falseDescriptor, 0x12345678);
    Put32(falseDescriptor, 14);
    Put32(falseDescriptor, 14);
    Append(falseDescriptor, ToBytes(" and after"));
    struct Case {
        const char* label;
        Bytes data;
        bool descriptor;
        bool localSizes;
    } cases[] = {
        {"short text", ToBytes("hello, stored world\r\n"), false, false},
        {"empty", {}, false, false},
        {"several window loads", RandomBytes(3 * 32768 + 17, 1), false, false},
        {"descriptor, sizes in the header too", ToBytes("described"), true, true},
        {"descriptor after zero sizes", RandomBytes(40000, 2), true, false},
        {"empty, descriptor after zero sizes", {}, true, false},
        {"false descriptor inside the data", falseDescriptor, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer;
        // The entry before makes the tested offset non-zero, the extra field moves the data away
        // from the name, and the entry after means that the data do not end where the entries end.
        // An extraction that assumed any of these away would give wrong bytes.
        writer.Add("first", "the entry before");
        ZipEntry& entry = writer.Add("entry", c.data);
        entry.Descriptor = c.descriptor;
        entry.LocalSizes = c.localSizes;
        entry.LocalExtra = ToBytes("extra field bytes");
        writer.Add("after", "the entry after");
        Store(writer);
        ASSERT_EQ(Extract("out.bin", 1), uzOk);
        // The output is not removed between cases, so each one also replaces the result of the one
        // before, the empty entries included.
        EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), c.data);
    }
}

TEST_F(ExtractTest, StoredDescriptorThatCannotBeFound) {
    struct Case {
        const char* label;
        bool signature;
        bool truncate;
    } cases[] = {
        {"descriptor without its signature", false, false},
        {"archive ends inside the data", true, true},
    };
    // With zero sizes in the header the signature is the only mark to search for. Without it the
    // scan reaches the end of the archive and finds the entry corrupt, although its data are
    // whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer;
        ZipEntry& entry = writer.Add("entry", RandomBytes(5000, 3));
        entry.Descriptor = true;
        entry.DescriptorSignature = c.signature;
        Bytes bytes = writer.Build();
        // Leaves 2965 of the 5000 data bytes after the 30 bytes of header and the five of the
        // name. The central directory is gone too, which does not matter: the driver works from
        // the offset of the local header.
        if (c.truncate) bytes.resize(3000);
        WriteFileBytes(temp_ / "archive.zip", bytes);
        offsets_ = writer.LocalOffsets();
        EXPECT_EQ(Extract("out.bin"), uzCorrupt);
        ExpectNothingExtracted();
    }
}

TEST_F(ExtractTest, DescriptorWithOrWithoutItsSignature) {
    // The signature of a descriptor is optional: the checksum is the word
    // behind it, or the first word behind the data when it is missing.
    struct Case {
        const char* label;
        bool signature;
        std::optional<std::uint32_t> descriptorCrc;
        int expected;
    } cases[] = {
        {"with signature", true, std::nullopt, uzOk},
        {"without signature", false, std::nullopt, uzOk},
        {"wrong checksum behind the signature", true, 0x0BADC0DE, uzCrcMismatch},
        {"wrong checksum without signature", false, 0x0BADC0DE, uzCrcMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer;
        ZipEntry& entry = writer.Add("entry", "described");
        entry.Descriptor = true;
        // Sizes in the header let the driver go straight to the descriptor, which is why a missing
        // signature is no obstacle here, unlike in the test above.
        entry.LocalSizes = true;
        entry.DescriptorSignature = c.signature;
        Store(writer);
        if (c.descriptorCrc) {
            Bytes bytes = ReadFileBytes(temp_ / "archive.zip");
            // Header, name and data take 30 + 5 + 9 = 44 bytes, so the checksum stands at 44, or
            // at 48 behind a signature. Only the descriptor is changed and the data stay right, so
            // a mismatch shows that the descriptor's word was the one compared.
            Patch32(bytes, 30 + 5 + 9 + (c.signature ? 4 : 0), *c.descriptorCrc);
            WriteFileBytes(temp_ / "archive.zip", bytes);
        }
        EXPECT_EQ(Extract("out.bin"), c.expected);
        if (c.expected == uzOk) {
            EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), ToBytes("described"));
            fs::remove(temp_ / "out.bin");
        }
        ExpectNothingExtracted();
    }
}

TEST_F(ExtractTest, DescriptorMissingAfterKnownSizes) {
    ZipWriter writer;
    ZipEntry& entry = writer.Add("entry", "some data");
    entry.Descriptor = true;
    entry.LocalSizes = true;
    Bytes bytes = writer.Build();
    // The header's sizes tell where the descriptor has to be, and the archive ends while it is
    // being read. That counts as an input error and not as uzCorrupt, the result of a search that
    // finds nothing.
    bytes.resize(30 + 5 + 9 + 2); // the data and half a signature
    WriteFileBytes(temp_ / "archive.zip", bytes);
    offsets_ = writer.LocalOffsets();
    EXPECT_EQ(Extract("out.bin"), uzInputError);
    ExpectNothingExtracted();
}

TEST_F(ExtractTest, RefusalsCreateNoFile) {
    // The last case is both encrypted and of an unknown method, and fixes the order of the two
    // checks: the method is judged first. Methods 0 and 8 get as far as the check for encryption.
    struct Case {
        const char* label;
        std::uint16_t method;
        std::uint16_t flags;
        int expected;
    } cases[] = {
        {"encrypted stored entry", 0, 0x0001, uzEncrypted},
        {"encrypted deflated entry", 8, 0x0001, uzEncrypted},
        {"method 7", 7, 0, uzMethodUnsupported},
        {"method 9", 9, 0, uzMethodUnsupported},
        {"method 99", 99, 0, uzMethodUnsupported},
        {"encrypted method 7", 7, 0x0001, uzMethodUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer;
        ZipEntry& entry = writer.Add("entry", "payload");
        entry.Method = c.method;
        entry.Flags = c.flags;
        Store(writer);
        EXPECT_EQ(Extract("out.bin"), c.expected);
        ExpectNothingExtracted();
    }
}

TEST_F(ExtractTest, UnreachableOrDamagedHeaders) {
    ZipWriter writer;
    writer.Add("entry", "payload");
    Bytes good = writer.Build();
    // The last byte of the signature becomes 5 and no longer 4, so a comparison that looked only
    // at the letters PK would let it pass.
    Bytes badSignature = good;
    badSignature[3] = 5;
    // One byte less than the 30 of the fixed part of a local header.
    Bytes shortHeader(good.begin(), good.begin() + 29);
    struct Case {
        const char* label;
        Bytes bytes;
        std::int32_t offset;
        int expected;
    } cases[] = {
        {"wrong signature", badSignature, 0, uzCorrupt},
        {"offset past the end", good, 100000, uzCorrupt},
        {"offset inside the last 29 bytes", good, static_cast<std::int32_t>(good.size() - 20),
         uzCorrupt},
        {"negative offset", good, -5, uzCorrupt},
        {"header cut short", shortHeader, 0, uzCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(temp_ / "archive.zip", c.bytes);
        EXPECT_EQ(ExtractZipEntry(archive_.c_str(), temp_.LibraryPath("out.bin").c_str(), 0,
                                  c.offset, 0, 0),
                  c.expected);
        ExpectNothingExtracted();
    }
    // An archive that cannot be opened is an input error, whereas a readable one without a header
    // at the offset is corrupt.
    EXPECT_EQ(ExtractZipEntry(temp_.LibraryPath("missing.zip").c_str(),
                              temp_.LibraryPath("out.bin").c_str(), 0, 0, 0, 0),
              uzInputError);
    ExpectNothingExtracted();
}

TEST_F(ExtractTest, DataCutShortOrWrongChecksum) {
    ZipWriter writer;
    // Every byte arrives as stored and only the recorded checksum is wrong, which can be known no
    // earlier than after the last byte. By then the output has been written, so this also tests
    // its removal.
    writer.Add("entry", RandomBytes(70000, 4)).Crc = 0x01020304;
    Bytes bytes = writer.Build();
    offsets_ = writer.LocalOffsets();
    WriteFileBytes(temp_ / "archive.zip", bytes);
    EXPECT_EQ(Extract("out.bin"), uzCrcMismatch);
    ExpectNothingExtracted();

    // Leaves 50000 of 70000 data bytes. The wrong checksum is still recorded, but the copy runs
    // out of input before it can be compared, so the result changes to uzInputError.
    bytes.resize(30 + 5 + 50000);
    WriteFileBytes(temp_ / "archive.zip", bytes);
    EXPECT_EQ(Extract("out.bin"), uzInputError);
    ExpectNothingExtracted();
}

TEST_F(ExtractTest, DeclaredSizesAreHeld) {
    const Bytes hundred = RandomBytes(100, 5);
    const Bytes mebibyte(1 << 20, 0);
    struct Case {
        const char* label;
        std::uint16_t method;
        // A reference, so that the cases do not copy the mebibyte. It holds because hundred and
        // mebibyte are declared before the array and outlive it; a temporary in a case would not
        // do.
        const Bytes& content;
        std::uint32_t declared; // uncompressed size in the header (or descriptor)
        bool descriptor;        // flag bit 3, sizes and CRC in a descriptor
        bool localSizes;        // with a descriptor: sizes in the header too
        int expected;
    } cases[] = {
        {"stored, as declared", 0, hundred, 100, false, false, uzOk},
        {"stored, more than declared", 0, hundred, 10, false, false, uzCorrupt},
        {"stored, less than declared", 0, hundred, 200, false, false, uzCorrupt},
        {"deflated, as declared", 8, hundred, 100, false, false, uzOk},
        {"deflated, 1 MiB declared as 10 bytes", 8, mebibyte, 10, false, false, uzCorrupt},
        {"deflated, ends short of the declared size", 8, hundred, 150, false, false, uzCorrupt},
        {"deflated, descriptor agrees", 8, hundred, 100, true, false, uzOk},
        {"deflated, descriptor says less", 8, hundred, 99, true, false, uzCorrupt},
        {"deflated, descriptor says more", 8, hundred, 101, true, false, uzCorrupt},
        {"stored, descriptor after sizes says less", 0, hundred, 99, true, true, uzCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer;
        ZipEntry& entry =
            writer.Add("entry", c.method == 8 ? DeflateInStoredBlocks(c.content) : c.content);
        entry.Method = c.method;
        entry.Crc = Crc32(c.content); // the CRC matches what the data give
        entry.UncompressedSize = c.declared;
        // The sizes are put wrong and the checksum right, so uzCorrupt can come only from the
        // comparison of sizes. With a descriptor and no sizes in the header, the declared size
        // becomes known only after the data have been decoded.
        entry.Descriptor = c.descriptor;
        entry.LocalSizes = c.localSizes;
        writer.Add("after", "the entry after");
        Store(writer);
        EXPECT_EQ(Extract("out.bin"), c.expected);
        if (c.expected == uzOk) {
            EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), c.content);
            fs::remove(temp_ / "out.bin");
        }
        // Entries with a descriptor are left out, as their size may be known too late to limit the
        // writing. Without one the bound must hold also for the stream of 1 MiB that declares 10
        // bytes.
        if (!c.descriptor) {
            EXPECT_LE(Decoder.Written, static_cast<std::int64_t>(c.declared))
                << "never more than the declared size is written";
        }
        ExpectNothingExtracted();
    }
    // The 1 MiB stream stopped at the first window flush past 10 bytes.
    EXPECT_LT(Decoder.BytesRead, 100000);
}

TEST_F(ExtractTest, Zip64SizesInTheLocalHeader) {
    const Bytes text = ToBytes("sizes in a ZIP64 extra field");
    const Bytes deflated = DeflateInStoredBlocks(text);
    struct Case {
        const char* label;
        std::uint16_t method;
        Bytes extra;
        int expected;
    } cases[] = {
        {"stored", 0, Zip64Extra({text.size(), text.size()}), uzOk},
        {"deflated", 8, Zip64Extra({text.size(), deflated.size()}), uzOk},
        {"extra field behind another one", 8,
         [&] {
             // Two bytes of id, two of length (5) and five of content. The driver has to step over
             // this field by its length to reach the ZIP64 one.
             Bytes extra = {0x55, 0x54, 5, 0, 1, 2, 3, 4, 5}; // a time stamp field
             Append(extra, Zip64Extra({text.size(), deflated.size()}));
             return extra;
         }(),
         uzOk},
        {"escaped sizes without the extra field", 8, {}, uzCorrupt},
        {"extra field too short", 8, Zip64Extra({text.size()}), uzCorrupt},
        {"3 GB uncompressed", 8, Zip64Extra({3000000000u, deflated.size()}), uzTooLarge},
        {"5 GB compressed", 0, Zip64Extra({5000000000u, 5000000000u}), uzTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter writer;
        ZipEntry& entry = writer.Add("entry", c.method == 8 ? deflated : text);
        entry.Method = c.method;
        entry.Crc = Crc32(text);
        entry.UncompressedSize = static_cast<std::uint32_t>(text.size());
        entry.LocalExtra = c.extra;
        Bytes bytes = writer.Build();
        // Offsets 18 and 22 of the local header hold the compressed and the uncompressed size; all
        // ones send the reader to the ZIP64 extra field. The offsets count from the start of the
        // archive, which is right only because this entry is the first.
        Patch32(bytes, 18, 0xFFFFFFFF);
        Patch32(bytes, 22, 0xFFFFFFFF);
        WriteFileBytes(temp_ / "archive.zip", bytes);
        offsets_ = writer.LocalOffsets();
        EXPECT_EQ(Extract("out.bin"), c.expected);
        if (c.expected == uzOk) {
            EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), text);
            fs::remove(temp_ / "out.bin");
        }
        ExpectNothingExtracted();
    }

    // A 32-bit size of 2 GB or more, without ZIP64, is beyond the driver too.
    ZipWriter writer;
    // 0x90000000 is 2415919104, more than the 2147483647 that a signed 32-bit number holds. The
    // entry itself is a few bytes long, so the refusal has to come from the declared size alone.
    writer.Add("entry", text).UncompressedSize = 0x90000000u;
    Store(writer);
    EXPECT_EQ(Extract("out.bin"), uzTooLarge);
    ExpectNothingExtracted();
}

TEST_F(ExtractTest, Zip64DescriptorsHaveEightByteSizes) {
    // A streaming writer puts a ZIP64 extra field in the local header before
    // it knows the sizes; the descriptor then carries 8-byte sizes, whatever
    // the header's 32-bit size fields hold.
    const Bytes text = ToBytes("a described entry with a ZIP64 extra field");
    const Bytes deflated = DeflateInStoredBlocks(text);
    struct Case {
        const char* label;
        std::uint16_t method;
        // When false, zeros are patched into the header, and the driver must find the descriptor
        // by scanning; when true it can go straight to it. Both ways have to read the 8-byte form.
        bool headerSizes; // the header gives the true sizes, else 0
        Bytes extra;
    } cases[] = {
        {"stored, sizes 0, extra field of zeros", 0, false, Zip64Extra({0, 0})},
        {"deflated, sizes 0, extra field of zeros", 8, false, Zip64Extra({0, 0})},
        {"deflated, sizes in the header, empty extra block", 8, true, Zip64Extra({})},
        {"stored, sizes in the header, extra field behind another one", 0, true,
         [] {
             Bytes extra = {0x55, 0x54, 5, 0, 1, 2, 3, 4, 5};
             Append(extra, Zip64Extra({0, 0}));
             return extra;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes& data = c.method == 8 ? deflated : text;
        // The descriptor is appended by hand and handed to the writer as if it were data.
        // Descriptor is therefore left unset and only flag bit 3 is raised, or the writer would
        // add one of its own.
        Bytes stored = data;
        Put32(stored, 0x08074B50);
        Put32(stored, Crc32(text));
        // Reading 4-byte sizes here would go wrong: the 42 bytes of the stored text give 42 as the
        // compressed size, and then the upper half of that same number, 0, as the uncompressed
        // one.
        Put64(stored, data.size());
        Put64(stored, text.size());
        ZipWriter writer;
        ZipEntry& entry = writer.Add("entry", stored);
        entry.Method = c.method;
        entry.Flags = 0x0008;
        entry.Crc = Crc32(text);
        entry.UncompressedSize = static_cast<std::uint32_t>(text.size());
        entry.LocalExtra = c.extra;
        Bytes bytes = writer.Build();
        // The writer counted the 24 descriptor bytes as data, so its sizes are too large. Checksum
        // (14), compressed size (18) and uncompressed size (22) are therefore all written over,
        // with the true values or with zeros.
        Patch32(bytes, 14, c.headerSizes ? Crc32(text) : 0);
        Patch32(bytes, 18, c.headerSizes ? static_cast<std::uint32_t>(data.size()) : 0);
        Patch32(bytes, 22, c.headerSizes ? static_cast<std::uint32_t>(text.size()) : 0);
        WriteFileBytes(temp_ / "archive.zip", bytes);
        offsets_ = writer.LocalOffsets();
        EXPECT_EQ(Extract("out.bin"), uzOk);
        EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), text);
        fs::remove(temp_ / "out.bin");
        ExpectNothingExtracted();
    }
}

TEST_F(ExtractTest, DirectoryEntriesMakeFolders) {
    ZipWriter writer;
    // The folders made below have other names than this entry: the output path alone decides what
    // is made, and the trailing backslash or the attribute 0x10 decides that it is a folder.
    writer.Add("dir/", "");
    Store(writer);
    struct Case {
        const char* label;
        std::string output;
        std::uint16_t attributes;
        std::string deepest;
    } cases[] = {
        {"trailing backslash", "d1\\d2\\", 0, "d1/d2"},
        {"folder attribute", "a1\\a2\\a3", 0x10, "a1/a2/a3"},
        {"folder attribute and backslash", "b1\\", 0x10, "b1"},
        {"existing folders", "d1\\d2\\d3\\", 0, "d1/d2/d3"},
    };
    // The cases build on one another: the last one finds d1 and d1/d2 made by the first and must
    // walk through them, adding only d3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Extract(c.output, 0, c.attributes), uzOk);
        EXPECT_TRUE(fs::is_directory(temp_ / c.deepest));
        EXPECT_EQ(fs::current_path(), fs::canonical(temp_ / c.deepest))
            << "left at the deepest folder";
        // Back to the root, so that the next case has to reach its folder by itself and cannot
        // pass because of where the one before ended.
        fs::current_path(temp_.Root());
    }
    EXPECT_TRUE(fs::is_empty(temp_ / "d1/d2/d3"));
}

TEST_F(ExtractTest, MissingFoldersAreMadeAlongTheOutputPath) {
    ZipWriter writer;
    writer.Add("entry", "deep content");
    Store(writer);
    ASSERT_EQ(Extract("x\\y\\z\\file.txt"), uzOk);
    EXPECT_EQ(ReadFileBytes(temp_ / "x/y/z/file.txt"), ToBytes("deep content"));
    // The walk changes the current folder as it goes and does not change it back, so callers with
    // relative paths have to allow for that.
    EXPECT_EQ(fs::current_path(), fs::canonical(temp_ / "x/y/z"));

    // A relative path works from the folder the caller was in.
    fs::current_path(temp_.Root());
    ASSERT_EQ(ExtractZipEntry(archive_.c_str(), "r1\\r2\\file.txt", 0, 0, 0, 0), uzOk);
    EXPECT_EQ(ReadFileBytes(temp_ / "r1/r2/file.txt"), ToBytes("deep content"));
    // After the walk the current folder is r1/r2. If the whole relative path were applied again
    // from there, a second r1 would appear below it.
    EXPECT_FALSE(fs::exists(temp_ / "r1/r2/r1"));
}

TEST_F(ExtractTest, FolderInTheWayOfTheWalk) {
    ZipWriter writer;
    writer.Add("entry", "content");
    Store(writer);
    // A regular file under the name of the first folder: it can be neither entered nor made. The
    // driver must report that and leave the file with its content.
    WriteFileBytes(temp_ / "blocker", ToBytes("a file where a folder should be"));
    EXPECT_EQ(Extract("blocker\\inner\\file.txt"), uzOutputError);
    EXPECT_EQ(ReadFileBytes(temp_ / "blocker"), ToBytes("a file where a folder should be"));
}

TEST_F(ExtractTest, OutputPathLengthLimit) {
    ZipWriter writer;
    writer.Add("entry", "limit");
    Store(writer);
    // The root with its closing backslash, so the names below fill the full path to exactly 259
    // and 260 characters, whatever the length of the test folder.
    std::string folder = temp_.LibraryPath("");
    std::string name259 = Repeat('f', 259 - folder.size());
    std::string name260 = Repeat('g', 260 - folder.size());
    ASSERT_EQ((folder + name259).size(), 259u);
    EXPECT_EQ(Extract(name259), uzOk);
    EXPECT_EQ(ReadFileBytes(temp_ / name259), ToBytes("limit"));
    fs::remove(temp_ / name259);

    EXPECT_EQ(Extract(name260), uzOutputError);
    // The same 259 characters that were accepted as a file are refused as a folder, because the
    // backslash put behind them makes 260.
    EXPECT_EQ(Extract(name259, 0, 0x10), uzOutputError) << "the appended backslash would not fit";
    EXPECT_EQ(ExtractZipEntry(archive_.c_str(), "", 0, 0, 0, 0), uzOutputError);
    ExpectNothingExtracted();
}

TEST_F(ExtractTest, BusyMark) {
    ZipWriter writer;
    writer.Add("entry", "busy");
    Store(writer);

    // The mark is set by hand, as if another extraction were under way that had just pumped
    // messages. The refused call must leave it set, since it belongs to that other extraction and
    // not to the caller.
    Decoder.Busy = true;
    Decoder.LastPumpTick = TickCount();
    EXPECT_EQ(Extract("out.bin"), uzBusy);
    EXPECT_TRUE(Decoder.Busy);
    ExpectNothingExtracted();

    Decoder.LastPumpTick = 0; // never pumped: never stale
    EXPECT_EQ(Extract("out.bin"), uzBusy);

    // A mark this old counts as abandoned, and the new extraction takes it over. It also clears
    // the mark at its end, which TearDown needs, as no other extraction is there to do it.
    Decoder.LastPumpTick = TickCount() - 30500; // no message pumped for 30.5 s
    EXPECT_EQ(Extract("out.bin"), uzOk);
    EXPECT_FALSE(Decoder.Busy);
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), ToBytes("busy"));
}

TEST_F(ExtractTest, AnExistingFileIsReplaced) {
    ZipWriter writer;
    writer.Add("entry", "new");
    Store(writer);
    // The old content has 25 bytes and the new one three, so writing over the file without
    // shortening it would leave 22 old bytes behind.
    WriteFileBytes(temp_ / "out.bin", ToBytes("a much longer old content"));
    ASSERT_EQ(Extract("out.bin"), uzOk);
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), ToBytes("new"));
}

TEST(DecoderHelpers, Tables) {
    // BitMask[n] has the n lowest bits set: 0 for n = 0 and 0xFFFF for n = 16, which is the last
    // index tested.
    for (int n = 0; n <= 16; ++n)
        EXPECT_EQ(BitMask[n], (1u << n) - 1) << n;
    for (unsigned seed : {5u, 6u}) {
        Bytes data = RandomBytes(1000 + seed, seed);
        // UpdateCrc32 only carries the running value on: the caller sets it to all ones first and
        // inverts it at the end. Feeding 400 bytes and then the rest must give the same as one
        // pass over the whole.
        Decoder.Crc = 0xFFFFFFFF;
        UpdateCrc32(data.data(), 400);
        UpdateCrc32(data.data() + 400, data.size() - 400);
        EXPECT_EQ(Decoder.Crc ^ 0xFFFFFFFF, Crc32(data));
    }
}

TEST(DecoderHelpers, SplitDosDateTime) {
    // The largest date the format holds: seven bits for the year reach 1980 + 127 = 2107. The
    // second is 58 because seconds are kept in steps of two.
    LocalDateTime t = SplitDosDateTime(DosDateTime(2107, 12, 31, 23, 59, 58));
    EXPECT_EQ(t.Year, 2107);
    EXPECT_EQ(t.Month, 12);
    EXPECT_EQ(t.Day, 31);
    EXPECT_EQ(t.Hour, 23);
    EXPECT_EQ(t.Minute, 59);
    EXPECT_EQ(t.Second, 58);
    // The smallest valid date. The upper half 0x0021 is month 1 in bits 5 to 8 and day 1 in the
    // low five bits, with 0 for the year, which means 1980. The lower half, the time, is midnight.
    t = SplitDosDateTime(0x00210000);
    EXPECT_EQ(t.Year, 1980);
    EXPECT_EQ(t.Month, 1);
    EXPECT_EQ(t.Day, 1);
    EXPECT_EQ(t.Hour + t.Minute + t.Second, 0);
}

TEST(DecoderHelpers, BitReaderTakesBytesLeastSignificantFirst) {
    // No archive is open, so refills come up empty: the reader is only fed
    // from the bytes placed in InBuf.
    Decoder.InBuf[0] = 0xB4; // 1011 0100
    Decoder.InBuf[1] = 0x5A;
    Decoder.InBuf[2] = 0xFF;
    Decoder.InPos = 0;
    // InLast is the index of the last valid byte and not a count: with 2, three bytes can be read,
    // and -1 below means none.
    Decoder.InLast = 2;
    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;
    // One byte is enough for three bits, so eight are held afterwards. The lowest three of 1011
    // 0100 are 100, which is 4.
    NeedBits(3);
    EXPECT_EQ(Decoder.BitCount, 8);
    EXPECT_EQ(Decoder.BitBuf & BitMask[3], 0x4u);
    DropBits(3);
    // Five bits are left, 10110 or 0x16. One more byte makes 13, and it goes above them: 0x5A
    // shifted by five is 0xB40, together 0xB56. The earlier bits stay at the bottom.
    NeedBits(12);
    EXPECT_EQ(Decoder.BitCount, 13);
    EXPECT_EQ(Decoder.BitBuf & BitMask[12], (0x5Au << 5 | 0xB4u >> 3) & 0xFFF);
    DropBits(12);
    EXPECT_EQ(Decoder.BitCount, 1);
    EXPECT_EQ(Decoder.BitBuf, 0u);
    // The third byte was not needed for the bits and is still in InBuf. ReadInputByte takes it
    // from there and not from the one bit left in BitBuf.
    EXPECT_EQ(ReadInputByte(), 0xFF);
    // Decoder is global, so the made-up input is taken away again and does not reach whatever test
    // runs next.
    Decoder.InPos = 0;
    Decoder.InLast = -1;
    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;
}

} // namespace

TEST_F(ExtractTest, AFailedEntryLeavesTheFileThatWasThere) {
    const Bytes good = ToBytes("the good copy");
    ZipWriter writer;
    ZipEntry& flipped = writer.Add("flipped", "new data, one byte flipped");
    // The checksum is taken before the byte is changed; in the other order it would match the
    // altered data and the entry would be good.
    flipped.Crc = Crc32(flipped.Data);
    flipped.Data[3] ^= 1;
    // The data have 25 bytes and declare 40; the next entry has 24 and declares 4. Their checksums
    // are left to the writer, so it is the size that fails.
    writer.Add("short", "fewer bytes than declared").UncompressedSize = 40;
    writer.Add("long", "more bytes than declared").UncompressedSize = 4;
    writer.Add("unknown method", "x").Method = 77;
    writer.Add("good", "the new copy");
    Store(writer);
    struct Case {
        const char* label;
        std::size_t entry;
        int result;
        const char* after;
    } cases[] = {
        {"CRC-32 mismatch", 0, uzCrcMismatch, "the good copy"},
        {"fewer bytes than declared", 1, uzCorrupt, "the good copy"},
        {"more bytes than declared", 2, uzCorrupt, "the good copy"},
        {"method unsupported", 3, uzMethodUnsupported, "the good copy"},
        {"a good entry replaces it", 4, uzOk, "the new copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Written anew for each case, because the last one replaces it. The failing cases show
        // that output goes to a temporary file first and that the target is touched only once the
        // entry has proved good.
        WriteFileBytes(temp_ / "out.txt", good);
        EXPECT_EQ(Extract("out.txt", c.entry), c.result);
        EXPECT_EQ(ReadFileBytes(temp_ / "out.txt"), ToBytes(c.after));
        EXPECT_EQ(TemporaryNamesIn(temp_.Root()), std::set<std::string>());
        fs::remove(temp_ / "out.txt");
        ExpectNothingExtracted();
    }
}

TEST_F(ExtractTest, AFileThatCannotBeReplacedStaysAndTheNewOneGoes) {
    // A folder in the target's place: the rename over it fails.
    ZipWriter writer;
    writer.Add("x", "new data");
    Store(writer);
    fs::create_directory(temp_ / "target");
    WriteFileBytes(temp_ / "target" / "inside", ToBytes("kept"));
    // The path has no trailing backslash and the attribute is 0, so the entry is extracted as a
    // file. The data are good and the temporary file is complete; only the last step fails, and
    // the temporary file must be deleted even so.
    EXPECT_EQ(Extract("target"), uzOutputError);
    EXPECT_EQ(ReadFileBytes(temp_ / "target" / "inside"), ToBytes("kept"));
    fs::remove_all(temp_ / "target");
    ExpectNothingExtracted();
}

TEST_F(ExtractTest, WhatStandsAtTheFormerTemporaryNameNeitherStopsTheEntryNorIsTouched) {
    // The name was once the CRC-32 of the target's name, known to anybody in
    // advance: a file or a folder planted there made the entry fail.
    ZipWriter writer;
    writer.Add("x", "complete");
    Store(writer);
    struct Case {
        const char* label;
        bool folder;
    } cases[] = {{"a file", false}, {"a folder with a file in it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::create_directories(temp_ / "sub");
        // This name has the form of a temporary name too, which is why the listing below must show
        // it, and it alone.
        const fs::path planted = temp_ / "sub" / FormerTemporaryName("out.txt");
        if (c.folder) {
            fs::create_directory(planted);
            WriteFileBytes(planted / "inside", ToBytes("planted"));
        } else {
            WriteFileBytes(planted, ToBytes("planted"));
        }
        EXPECT_EQ(Extract("sub\\out.txt"), uzOk);
        EXPECT_EQ(ReadFileBytes(temp_ / "sub" / "out.txt"), ToBytes("complete"));
        // For the folder it is the file inside that is compared: the folder must still be there,
        // with its content.
        EXPECT_EQ(ReadFileBytes(c.folder ? planted / "inside" : planted), ToBytes("planted"));
        EXPECT_EQ(TemporaryNamesIn(temp_ / "sub"),
                  std::set<std::string>{planted.filename().string()})
            << "no temporary file of the extraction is left";
        fs::remove_all(temp_ / "sub");
    }
}

TEST_F(ExtractTest, EachExtractionOfATargetDrawsAFreshTemporaryName) {
    ZipWriter writer;
    writer.Add("x", "first");
    writer.Add("y", "second");
    Store(writer);
    const std::string target = temp_.LibraryPath("out.txt");
    char first[MaxPathBytes + 1] = {};
    char second[MaxPathBytes + 1] = {};
    // Stops one step short of a full extraction: the finished file stays under its temporary name,
    // whose path is returned in the buffer. From then on the caller has to put it in place or
    // delete it.
    ASSERT_EQ(ExtractZipEntryToTemporary(archive_.c_str(), target.c_str(),
                                         static_cast<std::int32_t>(offsets_.at(0)), 0, 0, first),
              uzOk);
    // The first file still stands under its name: the second extraction
    // must find another one and leave it as it is.
    ASSERT_EQ(ExtractZipEntryToTemporary(archive_.c_str(), target.c_str(),
                                         static_cast<std::int32_t>(offsets_.at(1)), 0, 0, second),
              uzOk);
    for (const std::string path : {first, second}) {
        SCOPED_TRACE(path);
        // Library paths are separated by backslashes, also on a POSIX host, so the name is cut off
        // here by hand and not with std::filesystem, which would take the whole path for one name
        // there.
        const std::string folder = path.substr(0, path.rfind('\\') + 1);
        const std::string name = path.substr(folder.size());
        EXPECT_EQ(folder, temp_.LibraryPath("")) << "beside the target";
        EXPECT_TRUE(IsTemporaryName(name.c_str()));
    }
    EXPECT_NE(std::string(first), std::string(second));
    EXPECT_EQ(TemporaryNamesIn(temp_.Root()).size(), 2u);
    EXPECT_FALSE(fs::exists(temp_ / "out.txt")) << "nothing in place before it is put there";
    // The two files go in place one after the other, so the second call also replaces an existing
    // target. Neither leaves its temporary name behind, as the empty set below shows.
    ASSERT_TRUE(PutExtractedFileInPlace(first, target.c_str(), 0));
    EXPECT_EQ(ReadFileBytes(temp_ / "out.txt"), ToBytes("first"));
    ASSERT_TRUE(PutExtractedFileInPlace(second, target.c_str(), 0));
    EXPECT_EQ(ReadFileBytes(temp_ / "out.txt"), ToBytes("second"));
    EXPECT_EQ(TemporaryNamesIn(temp_.Root()), std::set<std::string>());

    // A failed entry reports no name.
    char failed[MaxPathBytes + 1] = "not cleared";
    EXPECT_EQ(ExtractZipEntryToTemporary(archive_.c_str(), target.c_str(), 1, 0, 0, failed),
              uzCorrupt);
    EXPECT_STREQ(failed, "");
}

TEST_F(ExtractTest, TemporaryNames) {
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {"~tq0123ABCD.tmp", true},   {"~tq0123abcd.tmp", false}, {"~tq0123ABC.tmp", false},
        {"~tq0123ABCDE.tmp", false}, {"~tq0123ABCD.txt", false}, {"xtq0123ABCD.tmp", false},
        {"Palvex.exe", false},
    };
    // The form is exact: eight digits, no more and no fewer, capital letters only, and both the
    // beginning and the ending must match.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTemporaryName(c.name), c.temporary);
    }
    // The temporary path has a fixed length beside the folder: a folder
    // that leaves exactly its room takes it, one character more does not.
    const std::string root = temp_.LibraryPath("");
    ASSERT_LT(root.size() + 16, std::size_t(MaxPathLength));
    // A backslash and the 15 characters of the name take 16, so a folder name of this length makes
    // the temporary path exactly MaxPathLength long. The assertion before it keeps the subtraction
    // of unsigned numbers from wrapping round.
    const std::size_t room = std::size_t(MaxPathLength) - root.size() - 16;
    for (const std::size_t length : {room, room + 1}) {
        SCOPED_TRACE(length);
        const std::string folder = Repeat('d', length);
        fs::create_directory(temp_ / folder);
        char temporary[MaxPathBytes + 1] = "not cleared";
        // Starts at -1 so that the 0 expected below must come from the call: a path that is too
        // long is refused without an error of the system.
        int osError = -1;
        // The target itself needs only 11 characters behind the folder and would fit in both
        // cases, so the refusal is due to the longer temporary name alone.
        const PlatformFile file = CreateTemporaryFileBeside(
            (root + folder + "\\Palvex.exe").c_str(), temporary, &osError);
        if (length == room) {
            ASSERT_NE(file, NoFile);
            CloseFile(file);
            EXPECT_EQ(std::string(temporary).size(), std::size_t(MaxPathLength));
            EXPECT_EQ(TemporaryNamesIn(temp_ / folder).size(), 1u);
        } else {
            EXPECT_EQ(file, NoFile) << "the folder leaves no room for the temporary name";
            EXPECT_EQ(osError, 0);
            EXPECT_STREQ(temporary, "");
            EXPECT_EQ(TemporaryNamesIn(temp_ / folder), std::set<std::string>());
        }
    }
}

// A held archive keeps its window from one entry to the next; every entry
// must still find it zero-filled. A match at the very start with distance
// 32768 reads the window's first bytes, one with distance 50 its last: after
// a small entry, a large one and a failed one, both must copy zeros.
TEST_F(ExtractTest, EachEntryOfAHeldArchiveStartsFromAZeroWindow) {
    using namespace deflatetest;
    // A deflate stream with a single match of ten bytes and then 256, the end of the block.
    // Nothing precedes the match, so it reads what the window held at the start: distance 32768
    // begins at index 0, distance 50 at 32768 - 50 = 32718.
    const auto zerosFromBefore = [](int distance) {
        BitWriter out;
        out.Bits(1, 1).Bits(1, 2); // the last block, fixed codes
        FixedMatch(out, 10, distance);
        FixedLiteral(out, 256);
        return out.Finish();
    };
    BitWriter broken;
    broken.Bits(1, 1).Bits(1, 2);
    for (int i = 0; i < 20; ++i)
        FixedLiteral(broken, 'y');
    // The failure comes after 20 bytes have been decoded into the window. They are what the next
    // entry would copy if the window were not cleared after an error.
    FixedLiteral(broken, 286); // a literal/length code that must not occur
    const Bytes tenZeros(10, 0);
    ZipWriter writer;
    writer.Add("small", Repeat('x', 100));
    writer.Add("large", RandomBytes(40000, 3));
    ZipEntry& failed = writer.Add("failed", broken.Finish());
    failed.Method = 8;
    // More than the 20 bytes decoded, so the entry fails at the bad code and not at the limit of
    // its declared size.
    failed.UncompressedSize = 30;
    for (int distance : {32768, 50}) {
        ZipEntry& zeros = writer.Add("zeros" + std::to_string(distance), zerosFromBefore(distance));
        zeros.Method = 8;
        // The checksum is that of ten zeros, so leftovers of an earlier entry show up as
        // uzCrcMismatch even where nothing is written to compare.
        zeros.Crc = Crc32(tenZeros);
        zeros.UncompressedSize = 10;
    }
    // In the order added, the entries are 0 small, 1 large, 2 failed, 3 with distance 32768 and 4
    // with distance 50; the steps below refer to these indexes.
    Store(writer);
    struct Step {
        const char* label;
        std::size_t entry;
        int result;
    } steps[] = {
        {"a small stored entry", 0, uzOk},
        {"zeros at the window's start after it", 3, uzOk},
        {"zeros at the window's end after it", 4, uzOk},
        {"an entry larger than the window", 1, uzOk},
        {"zeros at the window's start after it", 3, uzOk},
        {"zeros at the window's end after it", 4, uzOk},
        {"an entry that fails after 20 bytes", 2, uzCorrupt},
        {"zeros at the window's start after it", 3, uzOk},
    };
    // One handle serves all the steps, so the window is kept between them. The calls that take the
    // handle leave it open, and the test closes it once the last of them is done.
    const PlatformFile held = OpenFileForReading(archive_.c_str());
    ASSERT_NE(held, NoFile);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Decodes and checks an entry without an output path, so the steps leave nothing on the
        // disk.
        EXPECT_EQ(TestZipEntryFrom(held, static_cast<std::int32_t>(offsets_.at(step.entry))),
                  step.result);
    }
    // The last entry's file has its ten zeros too.
    EXPECT_EQ(ExtractZipEntryFrom(held, temp_.LibraryPath("out.bin").c_str(), 0,
                                  static_cast<std::int32_t>(offsets_.at(3))),
              uzOk);
    CloseFile(held);
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), tenZeros);
    // An extraction from an archive that is not held releases the window.
    EXPECT_EQ(Extract("again.bin", 0), uzOk);
}
