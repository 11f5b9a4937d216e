// Hand-made deflate streams, one concern each, decoded through
// ExtractZipEntry: the edge cases of the format and the faults a stream can
// carry. Every stream is built field by field with the test bit writer.
#include "BitWriter.h"
#include "TempFolder.h"
#include "ZipWriter.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using deflatetest::BitWriter;
using deflatetest::CanonicalCodes;
using deflatetest::CodeLengthStep;
using deflatetest::DynamicHeader;
using deflatetest::FixedLiteral;
using deflatetest::FixedMatch;
using deflatetest::LiteralSteps;
using ziptest::Bytes;

// Encodes small deflate streams bit by bit, packs them as an entry of a temporary zip archive,
// runs ExtractZipEntry on it and judges the return code and the output file. A test writes its
// block headers, codes and raw bytes in stream order, then hands the finished bytes to
// ExpectDecodes or ExpectFails, which both go through Extract. The truncation test builds its own
// archive, because it has to cut the file after building it. Extract makes its own folder on every
// call, so runs share no files. In Outcome, Output also stays empty when no file was left, so only
// FileLeft tells an empty file from a missing one.
struct Outcome {
    int Result;
    bool FileLeft;
    Bytes Output;
};

// Wraps the stream as the only, deflated entry of an archive whose CRC is
// that of `expected`, and extracts it.
Outcome Extract(const Bytes& stream, const Bytes& expected, bool descriptor = false) {
    ziptest::TempFolder folder;
    ziptest::ZipWriter writer;
    ziptest::ZipEntry& entry = writer.Add("data.bin", stream);
    // Method 8 is deflate in the zip format. The entry's fields have to be set before Build, which
    // turns them into archive bytes.
    entry.Method = 8;
    entry.Crc = ziptest::Crc32(expected);
    entry.UncompressedSize = static_cast<std::uint32_t>(expected.size());
    entry.Descriptor = descriptor;
    ziptest::WriteFileBytes(folder / "test.zip", writer.Build());
    const auto output = folder / "out.bin";
    Outcome outcome;
    outcome.Result =
        ExtractZipEntry(folder.LibraryPath(std::string("test.zip")).c_str(),
                        folder.LibraryPath(std::string("out.bin")).c_str(), 0, 0, 0, 0);
    outcome.FileLeft = std::filesystem::exists(output);
    // Read while the folder object is still alive, and only if the file exists, since a failed
    // extraction is expected to leave none.
    if (outcome.FileLeft) outcome.Output = ziptest::ReadFileBytes(output);
    return outcome;
}

// The ASSERT checks end only this helper, not the test that called it. They run from the return
// code to the file to its size, so the first failure reported is the one nearest the cause.
void ExpectDecodes(const Bytes& stream, const Bytes& expected, bool descriptor = false) {
    const Outcome outcome = Extract(stream, expected, descriptor);
    ASSERT_EQ(outcome.Result, uzOk);
    ASSERT_TRUE(outcome.FileLeft);
    ASSERT_EQ(outcome.Output.size(), expected.size());
    EXPECT_TRUE(outcome.Output == expected);
}

// The entry is declared with size 0 and the CRC of no bytes, so `result` has to be the code for
// the stream's own defect, and a partly written output file must not remain.
void ExpectFails(const Bytes& stream, int result) {
    const Outcome outcome = Extract(stream, Bytes{});
    EXPECT_EQ(outcome.Result, result);
    EXPECT_FALSE(outcome.FileLeft);
}

Bytes Repeated(char c, std::size_t n) {
    return Bytes(n, static_cast<std::uint8_t>(c));
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A final stored block holding `data` (at most 65535 bytes).
void StoredBlock(BitWriter& out, const Bytes& data, bool last) {
    out.Bits(last ? 1 : 0, 1);                                       // BFINAL
    out.Bits(0, 2);                                                  // BTYPE: stored
    // A stored block's header can start at any bit, but LEN, NLEN and the data are whole bytes, so
    // the rest of the current byte is skipped first.
    out.AlignToByte();                                               // to the byte boundary
    out.Bits(static_cast<std::uint32_t>(data.size()), 16);           // LEN
    // The complement is cut to 16 bits: 6 bytes give LEN 0x0006 and NLEN 0xFFF9, and 65535 bytes
    // give 0xFFFF and 0x0000.
    out.Bits(static_cast<std::uint32_t>(~data.size()) & 0xFFFF, 16); // NLEN
    out.Raw(data);
}

void FixedBlockStart(BitWriter& out, bool last) {
    out.Bits(last ? 1 : 0, 1); // BFINAL
    out.Bits(1, 2);            // BTYPE: fixed codes
}

// ---- Stored blocks ------------------------------------------------------------

TEST(InflateStreams, StoredBlockOfLengthZeroProducesNothing) {
    // With no data the block is just its header, LEN 0 and NLEN 0xFFFF. The extraction must still
    // succeed and create an empty file.
    BitWriter out;
    StoredBlock(out, {}, true);
    ExpectDecodes(out.Finish(), {});
}

TEST(InflateStreams, StoredBlocksBetweenCodedBlocks) {
    BitWriter out;
    FixedBlockStart(out, false);
    FixedLiteral(out, 'a');
    FixedLiteral(out, 256); // end of block, 3 bits into a byte
    // The coded block before this takes 3 + 8 + 7 = 18 bits, so this header fills bits 18 to 20
    // and the alignment skips 21 to 23. A decoder that has buffered bits ahead must drop exactly
    // those and read LEN from byte 3.
    StoredBlock(out, Text("stored"), false);
    FixedBlockStart(out, true);
    // Length 6 at distance 6 reaches back into the bytes of the stored block, so these have to
    // enter the window just as decoded literals do.
    FixedMatch(out, 6, 6); // "stored" again
    FixedLiteral(out, 256);
    ExpectDecodes(out.Finish(), Text("astoredstored"));
}

TEST(InflateStreams, StoredBlockWithBadComplementIsCorrupt) {
    BitWriter out;
    out.Bits(1, 1).Bits(0, 2).AlignToByte(); // final stored block
    out.Bits(5, 16);                         // LEN 5
    out.Bits(0xFFFB, 16);                    // NLEN: complement of 4, not of 5
    // Five bytes do follow, as LEN says, which leaves the complement as the only thing wrong with
    // the block.
    out.Raw(Text("hello"));
    ExpectFails(out.Finish(), uzCorrupt);
}

TEST(InflateStreams, LargeStoredBlockCrossesChunksAndWindows) {
    Bytes data(65535);
    // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 while byte
    // 32768 is 130, so data landing one 32 KB window off shows up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    BitWriter out;
    StoredBlock(out, data, false);
    // 65535 is the largest LEN there is. With 1000 bytes more the output is 66535 bytes, and this
    // block crosses the 65536 boundary after its first byte.
    StoredBlock(out, Bytes(data.begin(), data.begin() + 1000), true);
    Bytes expected = data;
    expected.insert(expected.end(), data.begin(), data.begin() + 1000);
    ExpectDecodes(out.Finish(), expected);
}

// ---- Matches --------------------------------------------------------------------

TEST(InflateStreams, DistanceOneLength258RepeatsTheLastByte) {
    BitWriter out;
    FixedBlockStart(out, true);
    FixedLiteral(out, 'x');
    // The source overlaps the destination: after the first copied byte, each one read is the one
    // just written. A block copy that assumes separate ranges would give wrong bytes here. One
    // literal and 258 copies make 259.
    FixedMatch(out, 258, 1);
    FixedLiteral(out, 256);
    ExpectDecodes(out.Finish(), Repeated('x', 259));
}

// Pins the rule that a distance reaching back past the start of the output reads zeros and does
// not make the stream corrupt.
TEST(InflateStreams, DistanceBeforeTheFirstByteCopiesZeros) {
    BitWriter out;
    FixedBlockStart(out, true);
    FixedLiteral(out, 'a');
    FixedLiteral(out, 'b');
    FixedMatch(out, 5, 10);    // 8 bytes before the entry, then "ab" and one more
    FixedMatch(out, 3, 32768); // the window's far end: still zeros
    FixedLiteral(out, 256);
    Bytes expected = Text("ab");
    // With two bytes out, distance 10 points at position -8, and the five bytes copied come from
    // -8 to -4, all before the start. The second match adds three zeros, hence 2 + 5 + 3 = 10
    // bytes.
    expected.insert(expected.end(), 8 - 3, 0); // 5 bytes from 8 before the start
    expected.insert(expected.end(), 3, 0);
    ASSERT_EQ(expected.size(), 10u);
    ExpectDecodes(out.Finish(), expected);
}

TEST(InflateStreams, Distance32768CopiesTheByteAtTheWritePosition) {
    Bytes first(32768);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(i % 253);
    BitWriter out;
    // Two blocks of 30000 and 2768 bytes put exactly 32768 bytes out, the least output for which
    // the largest distance still points at a real byte.
    StoredBlock(out, Bytes(first.begin(), first.begin() + 30000), false);
    StoredBlock(out, Bytes(first.begin() + 30000, first.end()), false);
    FixedBlockStart(out, true);
    // In a 32768-byte circular window this distance names the slot about to be overwritten, so
    // each byte must be read before it is written. The two matches copy bytes 0 to 267 of the
    // output, whose value at 258 is 5 (258 % 253).
    FixedMatch(out, 258, 32768);
    FixedMatch(out, 10, 32768);
    FixedLiteral(out, 256);
    Bytes expected = first;
    expected.insert(expected.end(), first.begin(), first.begin() + 268);
    ExpectDecodes(out.Finish(), expected);
}

TEST(InflateStreams, OutputOfSeveralWindowsIsFlushedWhole) {
    // Matches of every length at distances that move around, so that some
    // straddle the window's end; a model of the output checks them.
    BitWriter stream;
    FixedBlockStart(stream, true);
    Bytes model;
    for (const char c : std::string("abc")) {
        FixedLiteral(stream, c);
        model.push_back(static_cast<std::uint8_t>(c));
    }
    while (model.size() < 100000) {
        const std::size_t size = model.size();
        // The distance never exceeds what has been produced: 3 at first, then 1000 to 4000 once
        // 4000 bytes are out, then 1000 to 32768 from 33000 bytes on. Changing a threshold must
        // keep that, or the model would index before its start.
        const int distance = size < 4000    ? 3
                             : size < 33000 ? 1000 + static_cast<int>(size % 3001)
                                            : 1000 + static_cast<int>(size % 31769);
        // Gives 3 to 258, the whole range of deflate lengths. In the first round size 3 gives
        // length 6 at distance 3, so "abc" grows by "abcabc".
        const int length = 3 + static_cast<int>(model.size() % 256);
        FixedMatch(stream, length, distance);
        // Copied one byte at a time, with the index taken anew from the grown model, so that
        // matches longer than their distance repeat their own output as the format demands.
        for (int i = 0; i < length; ++i)
            model.push_back(model[model.size() - distance]);
        FixedLiteral(stream, 'a' + static_cast<int>(model.size() % 26));
        model.push_back(static_cast<std::uint8_t>('a' + (model.size() % 26)));
    }
    FixedLiteral(stream, 256);
    ExpectDecodes(stream.Finish(), model);
}

// ---- Dynamic blocks -------------------------------------------------------------

// Code lengths: `count` zeros but for the {symbol, length} pairs given.
std::vector<int> Lengths(int count, std::initializer_list<std::pair<int, int>> codes) {
    std::vector<int> lengths(count, 0);
    for (const auto& code : codes)
        lengths[code.first] = code.second;
    return lengths;
}

// A dynamic header sends the literal and distance lengths as one run, so the tests join both
// tables before turning them into steps.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(InflateStreams, DynamicBlockWithAllLiteralSymbolsAndSymbol286IsCorrupt) {
    // HLIT 31: 288 lengths. 'a' 1 bit, end of block 2, symbol 286 2.
    const auto literals = Lengths(288, {{'a', 1}, {256, 2}, {286, 2}});
    const auto distances = Lengths(1, {{0, 1}});
    const auto codes = CanonicalCodes(literals);
    {
        SCOPED_TRACE("286 never used: decodes");
        BitWriter out;
        DynamicHeader(out, true, 288, 1, LiteralSteps(Join(literals, distances)));
        out.Code(codes['a']).Code(codes['a']).Code(codes[256]);
        ExpectDecodes(out.Finish(), Text("aa"));
    }
    {
        SCOPED_TRACE("286 used: corrupt");
        BitWriter out;
        DynamicHeader(out, true, 288, 1, LiteralSteps(Join(literals, distances)));
        out.Code(codes['a']).Code(codes[286]).Code(codes[256]);
        ExpectFails(out.Finish(), uzCorrupt);
    }
}

TEST(InflateStreams, SingleDistanceCodeOfLengthOne) {
    // 'a' 2 bits, end of block 2, length symbol 257 (length 3) 1 bit.
    const auto literals = Lengths(257 + 1, {{'a', 2}, {256, 2}, {257, 1}});
    const auto distances = Lengths(1, {{0, 1}}); // distance 1, code "0"
    const auto codes = CanonicalCodes(literals);
    {
        SCOPED_TRACE("the one code");
        BitWriter out;
        DynamicHeader(out, true, 258, 1, LiteralSteps(Join(literals, distances)));
        // The literal 'a', then length 3 at distance 1, whose code is the single bit 0: "aaaa".
        out.Code(codes['a']).Code(codes[257]).Code(0, 1).Code(codes[256]);
        ExpectDecodes(out.Finish(), Text("aaaa"));
    }
    {
        SCOPED_TRACE("the empty slot");
        BitWriter out;
        DynamicHeader(out, true, 258, 1, LiteralSteps(Join(literals, distances)));
        // The same stream with distance bit 1, the half of the one-bit code that no symbol owns.
        out.Code(codes['a']).Code(codes[257]).Code(1, 1).Code(codes[256]);
        ExpectFails(out.Finish(), uzCorrupt);
    }
}

TEST(InflateStreams, NoDistanceCodesWithLiteralsOnly) {
    const auto literals = Lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
    // The header cannot announce fewer than one distance length, so a block without distances
    // sends a single length of 0. That has to be accepted as long as no match is decoded.
    const auto distances = Lengths(1, {});
    const auto codes = CanonicalCodes(literals);
    {
        SCOPED_TRACE("literals only");
        BitWriter out;
        DynamicHeader(out, true, 258, 1, LiteralSteps(Join(literals, distances)));
        out.Code(codes['a']).Code(codes['b']).Code(codes['a']).Code(codes[256]);
        ExpectDecodes(out.Finish(), Text("aba"));
    }
    {
        SCOPED_TRACE("a length with no distance code");
        BitWriter out;
        DynamicHeader(out, true, 258, 1, LiteralSteps(Join(literals, distances)));
        out.Code(codes['a']).Code(codes[257]).Code(0, 1).Code(codes[256]);
        ExpectFails(out.Finish(), uzCorrupt);
    }
}

TEST(InflateStreams, CodeLengthRepeats) {
    // 'a' 1 bit, end of block 2, symbol 257 2; one distance code.
    const auto literals = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}});
    const auto codes = CanonicalCodes(literals);
    const auto zeros = [](int n) {
        // 18 covers 11..138 zeros, 17 3..10, single zeros the rest.
        std::vector<CodeLengthStep> steps;
        // For the 158 zeros between 'a' and 256 this gives 18 with extra 127 (138 zeros), then 18
        // with extra 9 (20 zeros).
        while (n >= 11) {
            const int run = n > 138 ? 138 : n;
            steps.push_back({18, static_cast<std::uint32_t>(run - 11)});
            n -= run;
        }
        if (n >= 3) {
            steps.push_back({17, static_cast<std::uint32_t>(n - 3)});
            n = 0;
        }
        for (; n > 0; --n)
            steps.push_back({0});
        return steps;
    };
    auto append = [](std::vector<CodeLengthStep>& to, const std::vector<CodeLengthStep>& more) {
        to.insert(to.end(), more.begin(), more.end());
    };

    std::vector<CodeLengthStep> leading16{{16, 3}}; // 6 copies of the previous length: 0
    // The six zeros already given count towards the 97 lengths before 'a', so 91 are left.
    append(leading16, zeros('a' - 6));
    leading16.push_back({1});
    append(leading16, zeros(256 - 'a' - 1));
    leading16.push_back({2});
    leading16.push_back({16, 0}); // 257: 3 copies of 2 run into the distance lengths
    // Lengths now: 256 -> 2, 257 -> 2, distance 0 -> 2, distance 1 -> 2.
    {
        SCOPED_TRACE("leading 16 fills zeros; repeats run into the distance lengths");
        BitWriter out;
        DynamicHeader(out, true, 258, 2, leading16);
        // Both distance codes are 2 bits long, 00 and 01, which leaves half of the code space
        // unassigned, and the block must still decode. 00 is distance 1, so the result is "aaaa".
        out.Code(codes['a']).Code(codes[257]).Code(0, 2).Code(codes[256]);
        ExpectDecodes(out.Finish(), Text("aaaa"));
    }

    struct Case {
        const char* Name;
        CodeLengthStep Last;
    } pastEnd[] = {
        {"16 past the end", {16, 3}},
        {"17 past the end", {17, 0}},
        {"18 past the end", {18, 0}},
    };
    // The lengths given are 97 + 1 + 158 + 1 = 257, which leaves room for two. The last steps
    // repeat 6, 3 and 11 times, so each overruns the total of 259.
    for (const Case& c : pastEnd) {
        SCOPED_TRACE(c.Name);
        // 258 + 1 lengths wanted; 257 given, then a repeat of at least 3.
        std::vector<CodeLengthStep> steps;
        append(steps, zeros('a'));
        steps.push_back({1});
        append(steps, zeros(256 - 'a' - 1));
        steps.push_back({2});
        steps.push_back(c.Last);
        BitWriter out;
        DynamicHeader(out, true, 258, 1, steps);
        out.Code(codes['a']).Code(codes[256]);
        ExpectFails(out.Finish(), uzCorrupt);
    }
}

TEST(InflateStreams, ReservedDistanceCodes) {
    // Distance codes 0 (distance 1) and 30 both of length 1; HDIST gives 32.
    const auto literals = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}});
    const auto distances = Lengths(32, {{0, 1}, {30, 1}});
    const auto codes = CanonicalCodes(literals);
    const auto distanceCodes = CanonicalCodes(distances);
    {
        SCOPED_TRACE("present but unused");
        BitWriter out;
        DynamicHeader(out, true, 258, 32, LiteralSteps(Join(literals, distances)));
        out.Code(codes['a']).Code(codes[257]).Code(distanceCodes[0]).Code(codes[256]);
        ExpectDecodes(out.Finish(), Text("aaaa"));
    }
    for (int reserved : {30, 31}) {
        SCOPED_TRACE(reserved);
        auto withReserved = Lengths(32, {{0, 1}, {reserved, 1}});
        const auto reservedCodes = CanonicalCodes(withReserved);
        BitWriter out;
        DynamicHeader(out, true, 258, 32, LiteralSteps(Join(literals, withReserved)));
        out.Code(codes['a']).Code(codes[257]).Code(reservedCodes[reserved]);
        // Zero bits after the reserved code keep the input from ending there, so the expected
        // result is uzCorrupt and not a shortage of input.
        out.Bits(0, 16).Code(codes[256]);
        ExpectFails(out.Finish(), uzCorrupt);
    }
}

TEST(InflateStreams, BadCodeLengthCodes) {
    struct Case {
        const char* Name;
        std::vector<int> CodeLengthLengths;
    } cases[] = {
        {"all zero", std::vector<int>(19, 0)},
        {"over-subscribed", std::vector<int>(19, 1)},
        {"incomplete", Lengths(19, {{0, 2}, {1, 2}, {2, 2}})},
    };
    // The lengths describe the 19-symbol code that encodes all others. Nineteen one-bit codes
    // claim 9.5 times the code space, and three two-bit codes fill only 3/4 of it. No steps are
    // sent, only zero bits for the decoder to read on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BitWriter out;
        DynamicHeader(out, true, 258, 1, {}, c.CodeLengthLengths);
        out.Bits(0, 32);
        ExpectFails(out.Finish(), uzCorrupt);
    }
    {
        SCOPED_TRACE("one code of length 1, its empty half reached");
        BitWriter out;
        DynamicHeader(out, true, 258, 1, {}, Lengths(19, {{0, 1}}));
        out.Code(0, 1).Code(0, 1).Code(1, 1); // two zero lengths, then the empty slot
        out.Bits(0, 32);
        ExpectFails(out.Finish(), uzCorrupt);
    }
}

TEST(InflateStreams, BadLiteralCodes) {
    struct Case {
        const char* Name;
        std::vector<int> Literals;
    } cases[] = {
        {"all zero", Lengths(257, {})},
        {"incomplete", Lengths(257, {{'a', 2}, {256, 2}})},
        {"over-subscribed", Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}})},
    };
    // The sets use none of the code space, half of it (1/4 + 1/4) and one and a half times it (3 ×
    // 1/2). The joined {0} is the one distance length the header requires.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BitWriter out;
        DynamicHeader(out, true, 257, 1, LiteralSteps(Join(c.Literals, {0})));
        out.Bits(0, 32);
        ExpectFails(out.Finish(), uzCorrupt);
    }
}

TEST(InflateStreams, BlockTypeThreeIsCorrupt) {
    BitWriter out;
    // The 29 zero bits fill the stream up to four whole bytes, so the block type is what fails and
    // not missing input.
    out.Bits(1, 1).Bits(3, 2).Bits(0, 29); // final block of the reserved type
    ExpectFails(out.Finish(), uzCorrupt);
}

TEST(InflateStreams, TruncatedStreamIsAnInputError) {
    // A long fixed block whose archive ends in the middle of it: no central
    // directory, no end of block.
    BitWriter out;
    FixedBlockStart(out, true);
    for (int i = 0; i < 20000; ++i)
        FixedLiteral(out, 'a' + i % 26);
    FixedLiteral(out, 256);
    Bytes stream = out.Finish();
    ziptest::TempFolder folder;
    ziptest::ZipWriter writer;
    ziptest::ZipEntry& entry = writer.Add("data.bin", stream);
    entry.Method = 8;
    Bytes archive = writer.Build();
    // Keeps the 30 fixed bytes of the local header, the 8 of the name "data.bin" and half of the
    // stream. The stream is 3 + 20000 × 8 + 7 = 160010 bits, or 20002 bytes, so 10001 of them
    // remain and the end-of-block code is cut off.
    archive.resize(30 + 8 + stream.size() / 2);
    ziptest::WriteFileBytes(folder / "test.zip", archive);
    EXPECT_EQ(ExtractZipEntry(folder.LibraryPath(std::string("test.zip")).c_str(),
                              folder.LibraryPath(std::string("out.bin")).c_str(), 0, 0, 0, 0),
              uzInputError);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.bin"));
}

TEST(InflateStreams, DataDescriptorAfterAnUnalignedEnd) {
    // The stream ends 3 bits into a byte; the descriptor follows at once.
    BitWriter out;
    FixedBlockStart(out, true);
    for (char c : std::string("descriptor"))
        FixedLiteral(out, c);
    FixedLiteral(out, 256);
    // The stream is 3 + 80 + 7 = 90 bits, so it ends inside its twelfth byte. Whatever the decoder
    // has read beyond that byte already belongs to the descriptor.
    ExpectDecodes(out.Finish(), Text("descriptor"), true);
}

} // namespace
