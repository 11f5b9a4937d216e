// The table builder against hand-picked codes and against random ones: every
// symbol of a code must decode from its canonical bit pattern with its own
// length, and the placeholders of an incomplete code must read as Op 99.
#include "huffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Decoded {
    int Op;
    int Value;
    int BitsUsed;
};

// Walks the tables with `bits` (first code bit in bit 0) as a decoder does.
Decoded Decode(const DecodeEntry* table, int lookupBits, std::uint32_t bits) {
    const DecodeEntry* slot = &table[bits & ((1u << lookupBits) - 1)];
    int used = 0;
    while (slot->Op > 16 && slot->Op != OpInvalid) {
        used += slot->Bits;
        bits >>= slot->Bits;
        slot = &slot->Next[bits & ((1u << (slot->Op - 16)) - 1)];
    }
    return {slot->Op, slot->Value, used + slot->Bits};
}

// Canonical codes of the lengths, bit-reversed so that the first bit is bit 0.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint16_t>& lengths) {
    int counts[17] = {};
    for (auto length : lengths)
        ++counts[length];
    counts[0] = 0;
    std::uint32_t next[18] = {};
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code = (code + counts[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const int length = lengths[s];
        if (length == 0) continue;
        const std::uint32_t forward = next[length]++;
        std::uint32_t reversed = 0;
        for (int b = 0; b < length; ++b)
            reversed |= ((forward >> (length - 1 - b)) & 1u) << b;
        codes[s] = reversed;
    }
    return codes;
}

// Owns one build's tables.
struct Build {
    DecodeEntry* Table = nullptr;
    std::int32_t LookupBits = 0;
    int Result = -1;
    Build(const std::vector<std::uint16_t>& lengths, int simpleCount, int lookupBits,
          const std::uint16_t* base = nullptr, const std::uint16_t* extra = nullptr)
        : LookupBits(lookupBits) {
        Result = BuildDecodeTables(lengths.data(), static_cast<std::uint16_t>(lengths.size()),
                                   static_cast<std::uint16_t>(simpleCount), base, extra, &Table,
                                   &LookupBits);
    }
    ~Build() {
        if (Result == 0 || Result == 1) FreeDecodeTables(Table);
    }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;
};

std::vector<std::uint16_t> FixedLiteralLengths() {
    std::vector<std::uint16_t> lengths(288);
    for (int s = 0; s < 288; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return lengths;
}

// Base value 1000 + k and extra bits k % 14 for the k-th non-simple symbol.
struct BaseTables {
    std::uint16_t Base[288];
    std::uint16_t Extra[288];
    BaseTables() {
        for (int k = 0; k < 288; ++k) {
            Base[k] = static_cast<std::uint16_t>(1000 + k);
            Extra[k] = static_cast<std::uint16_t>(k % 14);
        }
    }
};

// Every symbol with a code decodes from its pattern, whatever bits follow it.
void ExpectRoundTrip(const Build& build, const std::vector<std::uint16_t>& lengths, int simpleCount,
                     const BaseTables* tables) {
    const auto codes = CanonicalCodes(lengths);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == 0) continue;
        for (std::uint32_t after : {0u, 0xFFFFu, 0x5A5Au}) {
            const Decoded d =
                Decode(build.Table, build.LookupBits, codes[s] | (after << lengths[s]));
            SCOPED_TRACE(testing::Message() << "symbol " << s << " after " << after);
            ASSERT_EQ(d.BitsUsed, lengths[s]);
            if (static_cast<int>(s) < simpleCount) {
                ASSERT_EQ(d.Op, s < 256 ? OpLiteral : OpEndOfBlock);
                ASSERT_EQ(d.Value, static_cast<int>(s));
            } else {
                ASSERT_EQ(d.Op, tables->Extra[s - simpleCount] & 0xFF);
                ASSERT_EQ(d.Value, tables->Base[s - simpleCount]);
            }
        }
    }
}

int SlotCount(const DecodeEntry* table) {
    return table[-1].Value;
}

int CountOp(const DecodeEntry* table, int op) {
    int n = 0;
    for (int i = 0; i < SlotCount(table); ++i)
        n += table[i].Op == op;
    return n;
}

int ChainLength(const DecodeEntry* table) {
    int n = 0;
    for (; table != nullptr; table = table[-1].Next)
        ++n;
    return n;
}

TEST(HuffmanTables, AllLengthsZeroGiveNoTable) {
    Build build(std::vector<std::uint16_t>(19, 0), 19, 7);
    EXPECT_EQ(build.Result, 0);
    EXPECT_EQ(build.Table, nullptr);
    EXPECT_EQ(build.LookupBits, 0);
}

TEST(HuffmanTables, SingleCodeOfLengthOneIsCompleteEnough) {
    BaseTables tables;
    std::vector<std::uint16_t> lengths(30, 0);
    lengths[4] = 1;
    Build build(lengths, 0, 6, tables.Base, tables.Extra);
    ASSERT_EQ(build.Result, 0);
    ASSERT_EQ(build.LookupBits, 1);
    ASSERT_EQ(SlotCount(build.Table), 2);
    EXPECT_EQ(build.Table[0].Op, tables.Extra[4]);
    EXPECT_EQ(build.Table[0].Value, tables.Base[4]);
    EXPECT_EQ(build.Table[0].Bits, 1);
    EXPECT_EQ(build.Table[1].Op, OpInvalid);
}

TEST(HuffmanTables, FixedLiteralLengthCode) {
    BaseTables tables;
    const auto lengths = FixedLiteralLengths();
    Build build(lengths, 257, 7, tables.Base, tables.Extra);
    ASSERT_EQ(build.Result, 0);
    ASSERT_EQ(build.LookupBits, 7);
    ASSERT_EQ(SlotCount(build.Table), 128);
    // End of block is the all-zero 7-bit code.
    EXPECT_EQ(build.Table[0].Op, OpEndOfBlock);
    EXPECT_EQ(build.Table[0].Value, 256);
    EXPECT_EQ(build.Table[0].Bits, 7);
    // Only symbol 256 is simple among the 7-bit codes; 8- and 9-bit codes
    // continue in sub-tables.
    EXPECT_EQ(CountOp(build.Table, OpEndOfBlock), 1);
    EXPECT_GT(ChainLength(build.Table), 1);
    ExpectRoundTrip(build, lengths, 257, &tables);
    EXPECT_EQ(CountOp(build.Table, OpInvalid), 0);
}

TEST(HuffmanTables, FixedDistanceCodeIsIncomplete) {
    BaseTables tables;
    std::vector<std::uint16_t> lengths(30, 5);
    Build build(lengths, 0, 5, tables.Base, tables.Extra);
    ASSERT_EQ(build.Result, 1);
    ASSERT_EQ(SlotCount(build.Table), 32);
    EXPECT_EQ(CountOp(build.Table, OpInvalid), 2);
    EXPECT_EQ(ChainLength(build.Table), 1);
    ExpectRoundTrip(build, lengths, 0, &tables);
}

TEST(HuffmanTables, WidthIsClampedToTheCodeLengths) {
    struct Case {
        std::vector<std::uint16_t> Lengths;
        int Requested;
        int Used;
    } cases[] = {
        {{3, 3, 3, 3, 3, 3, 3, 3}, 9, 3},       // above the longest: lowered
        {{3, 3, 3, 3, 3, 3, 4, 4, 4, 4}, 1, 3}, // below the shortest: raised
        {{1, 2, 3, 4, 5, 5}, 4, 4},             // in between: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "requested " << c.Requested);
        const int n = static_cast<int>(c.Lengths.size());
        Build build(c.Lengths, n, c.Requested);
        ASSERT_EQ(build.Result, 0);
        EXPECT_EQ(build.LookupBits, c.Used);
        EXPECT_EQ(SlotCount(build.Table), 1 << c.Used);
        ExpectRoundTrip(build, c.Lengths, n, nullptr);
    }
}

TEST(HuffmanTables, InvalidInputAllocatesNothing) {
    struct Case {
        const char* Name;
        std::vector<std::uint16_t> Lengths;
        int SimpleCount;
    } cases[] = {
        {"over-subscribed", {1, 1, 2}, 3},
        {"length 17", {1, 17, 2, 2}, 4},
        {"length 17 alone", {0, 0, 17}, 3},
        {"needs base and extra tables", {2, 2, 2, 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A leak of a partly built chain is reported by the leak checker.
        Build build(c.Lengths, c.SimpleCount, 7);
        EXPECT_EQ(build.Result, 2);
    }
    Build tooLong(std::vector<std::uint16_t>{2, 17, 2}, 3, 7);
    EXPECT_EQ(tooLong.Table, nullptr);
    EXPECT_EQ(tooLong.LookupBits, 0);
}

TEST(HuffmanTables, TooManySymbolsAreRefused) {
    Build build(std::vector<std::uint16_t>(289, 9), 289, 9);
    EXPECT_EQ(build.Result, 2);
    EXPECT_EQ(build.Table, nullptr);
}

TEST(HuffmanTables, EndOfBlockCodeEndsAtItsTableBoundary) {
    // 254 codes of 8 bits and 3 of 9 leave one 9-bit prefix; under it sit the
    // 12-bit end-of-block code and 14 codes of 13 bits. Left alone the builder
    // would give that prefix a 4-bit table; the end-of-block rule makes it 3.
    std::vector<std::uint16_t> lengths(272, 0);
    for (int s = 0; s < 254; ++s)
        lengths[s] = 8;
    lengths[254] = lengths[255] = lengths[257] = 9;
    lengths[256] = 12;
    for (int s = 258; s < 272; ++s)
        lengths[s] = 13;
    BaseTables tables;
    Build build(lengths, 257, 9, tables.Base, tables.Extra);
    ASSERT_EQ(build.Result, 0);
    ASSERT_EQ(build.LookupBits, 9);
    ExpectRoundTrip(build, lengths, 257, &tables);

    const std::uint32_t eob = CanonicalCodes(lengths)[256];
    const DecodeEntry& link = build.Table[eob & 511];
    ASSERT_EQ(link.Op, 16 + 3);
    EXPECT_EQ(link.Bits, 9);
    EXPECT_EQ(SlotCount(link.Next), 8);
    const DecodeEntry& end = link.Next[(eob >> 9) & 7];
    EXPECT_EQ(end.Op, OpEndOfBlock);
    EXPECT_EQ(end.Bits, 3);
}

TEST(HuffmanTables, FreeingNothingDoesNothing) {
    FreeDecodeTables(nullptr);
}

// Random length sets of every size the decoders use: the result follows the
// Kraft sum, every symbol round-trips, and the leak checker sees every chain
// released.
TEST(HuffmanTables, RandomCodesRoundTrip) {
    std::mt19937 random(1951);
    BaseTables tables;
    int seen[4] = {};
    for (int round = 0; round < 3000; ++round) {
        const int count = 1 + static_cast<int>(random() % 288);
        const int maxLength = 1 + static_cast<int>(random() % 16);
        std::vector<std::uint16_t> lengths(count);
        for (auto& length : lengths)
            length = random() % 3 == 0 ? 0 : static_cast<std::uint16_t>(1 + random() % maxLength);
        // Kraft sum in units of 2^-16.
        std::uint64_t kraft = 0;
        int longest = 0;
        for (auto length : lengths) {
            if (length != 0) kraft += std::uint64_t{1} << (16 - length);
            longest = std::max<int>(longest, length);
        }
        const int simpleCount = static_cast<int>(random() % (count + 1));
        const int requested = 1 + static_cast<int>(random() % 12);
        SCOPED_TRACE(testing::Message() << "round " << round << " count " << count);
        Build build(lengths, simpleCount, requested, tables.Base, tables.Extra);
        int expected;
        if (longest == 0 || kraft == 65536 || (kraft < 65536 && longest == 1))
            expected = 0;
        else
            expected = kraft > 65536 ? 2 : 1;
        ASSERT_EQ(build.Result, expected);
        ++seen[expected];
        if (expected == 2 || longest == 0) continue;
        ExpectRoundTrip(build, lengths, simpleCount, &tables);
        if (expected == 1) {
            // The placeholders: patterns no code starts with.
            const int invalid = CountOp(build.Table, OpInvalid);
            bool anyLink = false;
            for (int i = 0; i < SlotCount(build.Table); ++i)
                anyLink |= build.Table[i].Op > 16 && build.Table[i].Op != OpInvalid;
            ASSERT_TRUE(invalid > 0 || anyLink);
        }
    }
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

} // namespace
