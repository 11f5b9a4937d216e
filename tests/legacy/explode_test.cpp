// Explode on hand-made imploded streams for its four forms (two or three
// trees, 4 or 8 KiB dictionary): trees of flat and of long codes, the extra
// length byte, matches before the first byte and across the window end,
// long streams whose items meet every end of an input chunk, the declared
// size as the only end, damaged code-length lists, sizes and running out of
// input.
#include "LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace legacytest;

constexpr std::uint16_t LargeDictionary = 2;
constexpr std::uint16_t ThreeTrees = 4;

using Lengths = std::vector<int>;

// Canonical codes of the given lengths: shorter codes first, equal lengths
// in symbol order.
std::vector<std::uint32_t> CanonicalCodes(const Lengths& lengths) {
    std::vector<std::uint32_t> codes(lengths.size());
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == length) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

// The byte-aligned list that sends a tree: a count byte, then bytes holding
// a length (low nibble, minus 1) and a repeat count (high nibble, minus 1).
Bytes LengthList(const Lengths& lengths) {
    Bytes runs;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t repeat = 1;
        while (i + repeat < lengths.size() && lengths[i + repeat] == lengths[i] && repeat < 16)
            ++repeat;
        runs.push_back(std::uint8_t(((repeat - 1) << 4) | std::size_t(lengths[i] - 1)));
        i += repeat;
    }
    Bytes list{std::uint8_t(runs.size() - 1)};
    list.insert(list.end(), runs.begin(), runs.end());
    return list;
}

// Writes imploded data and keeps what they expand to, built the plain way.
class ImplodedStream {
  public:
    explicit ImplodedStream(std::uint16_t flags, Lengths distanceLengths = Lengths(64, 6),
                            Lengths lengthLengths = Lengths(64, 6),
                            Lengths literalLengths = Lengths(256, 8))
        : flags_(flags), literal_(std::move(literalLengths)), length_(std::move(lengthLengths)),
          distance_(std::move(distanceLengths)) {
        literalCodes_ = CanonicalCodes(literal_);
        lengthCodes_ = CanonicalCodes(length_);
        distanceCodes_ = CanonicalCodes(distance_);
    }

    ImplodedStream& Literal(std::uint8_t byte) {
        bits_.Put(1, 1);
        if (flags_ & ThreeTrees)
            bits_.PutCode(literalCodes_[byte], literal_[byte], true);
        else
            bits_.Put(byte, 8);
        expected_.push_back(byte);
        return *this;
    }
    ImplodedStream& Text(const std::string& text) {
        for (unsigned char c : text)
            Literal(c);
        return *this;
    }
    ImplodedStream& Match(int distance, int length) {
        const int lowBits = (flags_ & LargeDictionary) ? 7 : 6;
        const int minimum = (flags_ & ThreeTrees) ? 3 : 2;
        bits_.Put(0, 1);
        bits_.Put(std::uint32_t(distance - 1) & ((1u << lowBits) - 1), lowBits);
        const int distanceSymbol = (distance - 1) >> lowBits;
        bits_.PutCode(distanceCodes_[std::size_t(distanceSymbol)],
                      distance_[std::size_t(distanceSymbol)], true);
        const int lengthSymbol = std::min(length - minimum, 63);
        bits_.PutCode(lengthCodes_[std::size_t(lengthSymbol)], length_[std::size_t(lengthSymbol)],
                      true);
        if (lengthSymbol == 63) bits_.Put(std::uint32_t(length - minimum - 63), 8);
        for (int i = 0; i < length; ++i) {
            const std::ptrdiff_t from = std::ptrdiff_t(expected_.size()) - distance;
            expected_.push_back(from >= 0 ? expected_[std::size_t(from)] : 0);
        }
        return *this;
    }

    Bytes Data() const {
        Bytes data;
        if (flags_ & ThreeTrees) Append(data, LengthList(literal_));
        Append(data, LengthList(length_));
        Append(data, LengthList(distance_));
        Append(data, bits_.Data());
        return data;
    }
    const Bytes& Expected() const { return expected_; }
    std::uint16_t Flags() const { return flags_; }

  private:
    static void Append(Bytes& to, const Bytes& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    std::uint16_t flags_;
    Lengths literal_, length_, distance_;
    std::vector<std::uint32_t> literalCodes_, lengthCodes_, distanceCodes_;
    BitWriter bits_;
    Bytes expected_;
};

EntrySpec ImplodedEntry(std::uint16_t flags, const Bytes& data, const Bytes& expected) {
    EntrySpec entry;
    entry.Method = 6;
    entry.Flags = flags;
    entry.Data = data;
    entry.UncompressedSize = std::uint32_t(expected.size());
    entry.Crc = Crc32Of(expected);
    return entry;
}

// data: the stream's bytes, with whatever the test puts behind them.
void ExpectExpandsFrom(const ImplodedStream& stream, const Bytes& data) {
    ScratchFolder folder;
    Bytes output;
    EXPECT_EQ(
        ExtractSingle(folder, ImplodedEntry(stream.Flags(), data, stream.Expected()), &output),
        uzOk);
    EXPECT_EQ(output, stream.Expected());
}

void ExpectExpands(const ImplodedStream& stream) {
    ExpectExpandsFrom(stream, stream.Data());
}

const std::uint16_t AllForms[] = {0, LargeDictionary, ThreeTrees, ThreeTrees | LargeDictionary};

TEST(Explode, LiteralsAndMatchesInEveryForm) {
    for (std::uint16_t flags : AllForms) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const int reach = (flags & LargeDictionary) ? 8192 : 4096;
        ImplodedStream stream(flags);
        stream.Text("x").Match(1, 10); // ten more copies of x
        stream.Text("abcde").Match(3, 7);
        std::string filler;
        for (int i = 0; i < 9000; ++i)
            filler += char(' ' + (i * 17) % 90);
        stream.Text(filler);
        stream.Match(reach, 40); // the farthest distance
        const int minimum = (flags & ThreeTrees) ? 3 : 2;
        stream.Match(77, minimum + 63 + 255); // length code 63 with the largest extra byte
        stream.Match(1000, 64);               // length code 63 with extra byte 0 or 1
        ExpectExpands(stream);
    }
}

TEST(Explode, MatchesBeforeTheFirstByteAndAcrossTheWindowEnd) {
    for (std::uint16_t flags : AllForms) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const int reach = (flags & LargeDictionary) ? 8192 : 4096;
        ImplodedStream stream(flags);
        stream.Match(50, 20).Text("q").Match(300, 30); // zeros before the entry's first byte
        unsigned seed = 11;
        while (stream.Expected().size() < 100000) {
            seed = seed * 1103515245u + 12345u;
            if (seed % 4 == 0)
                stream.Literal(std::uint8_t(seed >> 16));
            else
                stream.Match(1 + int((seed >> 8) % unsigned(reach)), 3 + int((seed >> 3) % 200));
        }
        ExpectExpands(stream);
    }
}

TEST(Explode, OutputOfExactlyOneWindow) {
    ImplodedStream stream(ThreeTrees);
    stream.Text("z");
    while (stream.Expected().size() < 32768 - 300)
        stream.Match(1, 300);
    const int rest = 32768 - int(stream.Expected().size());
    stream.Match(2, rest);
    ASSERT_EQ(stream.Expected().size(), 32768u);
    ExpectExpands(stream);
}

TEST(Explode, MatchPastTheDeclaredSizeIsCorrupt) {
    ImplodedStream stream(0);
    stream.Text("ab").Match(2, 40);
    EntrySpec entry = ImplodedEntry(0, stream.Data(), stream.Expected());
    entry.UncompressedSize = 3;
    ScratchFolder folder;
    Bytes output;
    // The decoder copies the match whole; the driver holds the entry to its
    // declared size and refuses it.
    EXPECT_EQ(ExtractSingle(folder, entry, &output), uzCorrupt);
    EXPECT_FALSE(OutputExists(folder));
}

TEST(Explode, EmptyEntryStillReadsItsTrees) {
    ImplodedStream stream(ThreeTrees | LargeDictionary);
    ScratchFolder folder;
    Bytes output;
    EXPECT_EQ(ExtractSingle(folder, ImplodedEntry(stream.Flags(), stream.Data(), {}), &output),
              uzOk);
    EXPECT_TRUE(OutputExists(folder));
    EXPECT_TRUE(output.empty());
}

// A distance tree with codes of 1 to 10 bits, so that codes go past both
// first-level widths into sub-tables.
Lengths LongDistanceCodes() {
    Lengths lengths = {1, 2, 3, 4, 9, 9, 9, 9};
    lengths.resize(64, 10);
    return lengths;
}

TEST(Explode, DistanceTableWidthFollowsTheCompressedSize) {
    // Up to 200000 bytes of compressed data the distance table's first level
    // has 7 bits, above it 8: both decode the same codes.
    for (std::int64_t size : {200000, 200001}) {
        SCOPED_TRACE("compressed size " + std::to_string(size));
        ImplodedStream stream(ThreeTrees, LongDistanceCodes());
        stream.Text("The quick brown fox jumps over the lazy dog. ");
        for (int i = 0; i < 64; ++i)
            stream.Match(1 + i * 64 + (i * 5) % 64, 5 + i % 9);
        Bytes data = stream.Data();
        ASSERT_LT(data.size(), std::size_t(size));
        data.resize(std::size_t(size), 0x5A); // bytes the decoder never reaches
        ExpectExpandsFrom(stream, data);
    }
}

// A complete code over `count` symbols whose first symbols take 1, 2, ...
// `shortest` bits and the rest 15 and 16 bits: codes far longer than any
// first-level table, and items as long as the format allows.
Lengths SkewedCodes(int count, int shortest) {
    Lengths lengths;
    for (int length = 1; length <= shortest; ++length)
        lengths.push_back(length);
    // The 2^(16 - shortest) units of 2^-16 left, in 15-bit (two units) and
    // 16-bit (one unit) codes.
    const int units = 1 << (16 - shortest);
    const int left = count - shortest;
    const int fifteen = units - left;
    lengths.insert(lengths.end(), std::size_t(fifteen), 15);
    lengths.insert(lengths.end(), std::size_t(left - fifteen), 16);
    return lengths;
}

// A long stream of literal runs of every length up to ten and of matches of
// every reach, so that items fall on every bit of the input chunks' ends and
// around the window's end, where decoding changes between its two ways.
ImplodedStream MixedStream(std::uint16_t flags, bool skewedTrees, std::size_t size) {
    ImplodedStream stream = skewedTrees ? ImplodedStream(flags, SkewedCodes(64, 10),
                                                         SkewedCodes(64, 10), SkewedCodes(256, 8))
                                        : ImplodedStream(flags);
    const int reach = (flags & LargeDictionary) ? 8192 : 4096;
    const int minimum = (flags & ThreeTrees) ? 3 : 2;
    unsigned seed = 7;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    while (stream.Expected().size() < size) {
        for (unsigned run = next(11); run > 0; --run) // short codes and long ones
            stream.Literal(std::uint8_t(next(4) == 0 ? next(256) : next(12)));
        const unsigned kind = next(8);
        const int length = kind == 0   ? minimum + 63 + int(next(256)) // the extra byte
                           : kind == 1 ? minimum + int(next(63))
                                       : minimum + int(next(14));
        const int distance = kind == 2 ? 1 + int(next(8)) : 1 + int(next(unsigned(reach)));
        stream.Match(distance, length);
    }
    return stream;
}

TEST(Explode, LongStreamsOfEveryItemInEveryForm) {
    struct StreamCase {
        std::uint16_t Flags;
        bool SkewedTrees;
    };
    const StreamCase cases[] = {
        {0, false},
        {LargeDictionary, false},
        {ThreeTrees, false},
        {0, true},
        {LargeDictionary, true},
        {ThreeTrees, true},
        {ThreeTrees | LargeDictionary, false},
        {ThreeTrees | LargeDictionary, true},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.Flags) + (c.SkewedTrees ? ", long codes" : ""));
        const ImplodedStream stream = MixedStream(c.Flags, c.SkewedTrees, 300000);
        ASSERT_GT(stream.Data().size(), 20u * 2048); // many input chunks
        ExpectExpands(stream);
    }
}

// The decoder must stop at the declared size exactly, however many literals
// the last turn could still hold and whatever bits follow the last item.
TEST(Explode, StopsAtTheDeclaredSizeWhateverBitsFollow) {
    for (std::uint16_t flags : AllForms) {
        for (int lastRun = 0; lastRun <= 8; ++lastRun) {
            for (std::uint8_t filler : {0x00, 0xFF}) {
                SCOPED_TRACE("flags " + std::to_string(flags) + ", last run " +
                             std::to_string(lastRun) + ", filler " + std::to_string(filler));
                ImplodedStream stream = MixedStream(flags, false, 5000);
                for (int i = 0; i < lastRun; ++i)
                    stream.Literal(std::uint8_t('a' + i));
                Bytes data = stream.Data();
                data.resize(data.size() + 64, filler); // items that must not be read
                ExpectExpandsFrom(stream, data);
            }
        }
    }
}

TEST(Explode, RefusesBadCodeLengthLists) {
    struct ListCase {
        const char* Name;
        Bytes LengthTree;
    };
    Lengths incomplete(64, 7);
    Lengths overSubscribed(64, 5);
    const Bytes flat = LengthList(Lengths(64, 6));
    Bytes overshoot = {4, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}; // 65 lengths
    Bytes shortList = {3, 0xF5, 0xF5, 0xF5, 0xE5};       // 63 lengths
    const std::vector<ListCase> cases = {
        {"repeat counts overshoot", overshoot},
        {"list falls short", shortList},
        {"incomplete code", LengthList(incomplete)},
        {"over-subscribed code", LengthList(overSubscribed)},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes data = c.LengthTree;
        data.insert(data.end(), flat.begin(), flat.end()); // a good distance tree
        data.resize(data.size() + 20, 0xFF);
        ScratchFolder folder;
        Bytes output;
        EXPECT_EQ(ExtractSingle(folder, ImplodedEntry(0, data, Bytes(10, 'x')), &output),
                  uzCorrupt);
        EXPECT_FALSE(OutputExists(folder));
    }
}

TEST(Explode, DataThatRunOutAreAnInputError) {
    ImplodedStream stream(LargeDictionary);
    stream.Text("too short for the declared size");
    EntrySpec entry = ImplodedEntry(LargeDictionary, stream.Data(), stream.Expected());
    entry.UncompressedSize = 500000;
    ScratchFolder folder;
    Bytes output;
    EXPECT_EQ(ExtractSingle(folder, entry, &output), uzInputError);
    EXPECT_FALSE(OutputExists(folder));
}

// Imploding has no end marker: with its sizes left to a data descriptor the
// entry runs on until the archive ends, and fails without leaving a file.
TEST(Explode, SizesInADescriptorEndInAnInputError) {
    ImplodedStream stream(ThreeTrees);
    stream.Text("sizes follow the data");
    EntrySpec entry = ImplodedEntry(ThreeTrees, stream.Data(), stream.Expected());
    entry.SizesInDescriptor = true;
    ScratchFolder folder;
    Bytes output;
    EXPECT_EQ(ExtractSingle(folder, entry, &output), uzInputError);
    EXPECT_FALSE(OutputExists(folder));
}

#ifndef _WIN32
TEST(Explode, HonoursAnAbort) {
    ImplodedStream stream(0);
    for (int i = 0; i < 20000; ++i)
        stream.Literal(std::uint8_t(i * 31 % 251));
    SetProgressObserver(AbortAtFirstProgress, nullptr);
    ScratchFolder folder;
    Bytes output;
    const int result =
        ExtractSingle(folder, ImplodedEntry(0, stream.Data(), stream.Expected()), &output, 1, 7);
    SetProgressObserver(nullptr, nullptr);
    EXPECT_EQ(result, uzAborted);
    EXPECT_FALSE(OutputExists(folder));
}
#endif

} // namespace
