// Inflate: decodes deflate streams (compression method 8) through the shared
// decoder state.
//
// The stream is a sequence of blocks: stored, coded with the fixed codes, or
// coded with codes that the block header describes. Input comes only through
// InBuf and the bit reader; every output byte goes into Window, which is at
// once the 32 KB history that matches copy from and the output buffer that
// FlushWindow writes out whole.
//
// Symbols are decoded two ways. While the current 2048-byte input chunk still
// holds at least FastInputBytes unread bytes, DecodeFast works on local copies
// of the bit reader with a 64-bit bit buffer refilled a word at a time: one
// refill covers the longest length/distance pair, so no bound is checked per
// bit. Near the end of a chunk, DecodeSlow reads one symbol through NeedBits
// and DropBits, which refill InBuf (and pump messages) as the stream demands.
// DecodeFast puts back the whole bytes it read ahead, so both ways leave the
// reader, the result codes and the bytes that follow the stream exactly as a
// bit-by-bit reader would.
//
// Format notes:
// - Distance codes 30 and 31 and length symbols 286 and 287 may carry code
//   lengths but must not occur in the data; their slots read as Op 99.
// - A distance may reach back before the entry's first byte: Window starts
//   zero-filled, so such a match copies zeros.
// - A match of distance 32768 copies each byte onto itself: the byte 32 KB
//   back is the one at the write position.
#include "decoders.h"
#include "huffman.h"
#include "unzip.h"
#include "windowcopy.h"

#include "UniqueAny.h"

#include <cstring>

namespace {

// ---- Tables of the format ---------------------------------------------------

constexpr int LiteralLookupBits = 9;
constexpr int DistanceLookupBits = 6;
constexpr int FixedLiteralLookupBits = 7;
constexpr int FixedDistanceLookupBits = 5;
constexpr int CodeLengthLookupBits = 7;
// First-level widths of the packed tables that the decoding loops walk: wide
// enough that nearly every literal/length and distance code ends in one
// access, small enough to stay in the first-level cache (8 KB and 1 KB).
constexpr unsigned PackedLiteralBits = 11;
constexpr unsigned PackedDistanceBits = 8;

constexpr int LiteralSymbols = 288; // 286 and 287 must not occur
constexpr int DistanceSymbols = 32; // 30 and 31 must not occur
constexpr int SimpleLiteralSymbols = 257;
constexpr int CodeLengthSymbols = 19;

// Length symbols 257..287.
const std::uint16_t LengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                      17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                      99, 115, 131, 163, 195, 227, 258, 0,  0};
const std::uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};

// Distance codes 0..31.
const std::uint16_t DistanceBase[32] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
const std::uint16_t DistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};

// Order in which a dynamic header gives the lengths of the code-length code.
const std::uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

static_assert(sizeof(LengthBase) / sizeof(LengthBase[0]) == LiteralSymbols - SimpleLiteralSymbols,
              "one length entry per non-literal symbol");
static_assert(sizeof(DistanceBase) / sizeof(DistanceBase[0]) == DistanceSymbols,
              "one distance entry per distance code a header can give");

// The tables of one build, released when the owner goes.
struct TableTraits {
    using Type = DecodeEntry*;
    static Type invalid() { return nullptr; }
    static void close(Type table) { FreeDecodeTables(table); }
};
using OwnedTables = UniqueAny<TableTraits>;

// Builds tables and takes ownership of them whatever the result.
int Build(const std::uint16_t* lengths, int count, int simpleCount, const std::uint16_t* base,
          const std::uint16_t* extra, OwnedTables& tables, std::int32_t& lookupBits) {
    DecodeEntry* built = nullptr;
    int result = BuildDecodeTables(lengths, static_cast<std::uint16_t>(count),
                                   static_cast<std::uint16_t>(simpleCount), base, extra, &built,
                                   &lookupBits);
    if (result == 0 || result == 1) tables.reset(built);
    return result;
}

// ---- Symbols ------------------------------------------------------------------

// The packed codes of one block.
struct BlockCodes {
    PackedTable Literals;  // literal/length code
    PackedTable Distances; // distance code; empty when the block gives none
};

// While this many bytes remain in the chunk, a turn of the fast loop needs no
// input checks: it loads a word (up to seven bytes) at most twice, and each
// load leaves at least 56 bits, enough for three literals (15 bits each) or a
// length (20) with the next literal's index, and then a distance (28). While
// the write position stays this far from the window's end, a turn (three
// literals, or two and a match) cannot fill it.
constexpr unsigned FastInputBytes = 16;
constexpr unsigned FastOutputRoom = 2 + 258 + ShortMatch;
constexpr std::uint64_t FastLiteralMask = (std::uint64_t{1} << PackedLiteralBits) - 1;

// Stands for the distance code of a block that gives none: any length
// symbol in it reads as no code.
const std::uint32_t NoDistanceCode[1] = {PackedNoCode};

// The decoding loops, built twice: see inflate_loops.h.
namespace plainloop {
#define BREVALIS_LOOP_TARGET
#include "inflate_loops.h"
#undef BREVALIS_LOOP_TARGET
} // namespace plainloop

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define BREVALIS_BMI2_LOOP 1
// With BMI2, a code's bits leave the buffer by a one-step shift by a
// register count (the classic x86 shift by CL takes several), which shortens
// the chain from one table load to the next. Run only when the processor
// reports BMI2.
namespace bmi2loop {
#define BREVALIS_LOOP_TARGET __attribute__((target("bmi2")))
#include "inflate_loops.h"
#undef BREVALIS_LOOP_TARGET
} // namespace bmi2loop
#else
#define BREVALIS_BMI2_LOOP 0
#endif

InflateLoop selectedLoop = InflateLoop::Fastest;

int InflateCodes(BitReader& in, const BlockCodes& codes) {
#if BREVALIS_BMI2_LOOP
    static const bool hasBmi2 = __builtin_cpu_supports("bmi2");
    if (hasBmi2 && selectedLoop == InflateLoop::Fastest) return bmi2loop::DecodeCodes(in, codes);
#endif
    return plainloop::DecodeCodes(in, codes);
}

// ---- Blocks -------------------------------------------------------------------

int InflateStoredBlock(BitReader& in) {
    in.AlignToByte();
    unsigned length = in.Take(16);
    in.Need(16);
    if (length != (~in.Peek() & 0xFFFF)) return uzCorrupt;
    in.Drop(16);

    unsigned pos = Decoder.WinPos;
    // Whole bytes still in the bit buffer come first, then runs of InBuf.
    while (length > 0 && !Decoder.AbortRequested && !Decoder.InputExhausted) {
        unsigned run = 1;
        if (in.Count() > 0) {
            Decoder.Window[pos] = static_cast<std::uint8_t>(in.Take(8));
        } else {
            run = in.CopyBytes(Decoder.Window + pos,
                               length < WindowSize - pos ? length : WindowSize - pos);
        }
        pos += run;
        length -= run;
        if (pos == WindowSize) {
            pos = 0;
            if (!FlushWindow(static_cast<std::uint16_t>(WindowSize))) {
                Decoder.WinPos = 0;
                return uzOutputError;
            }
        }
    }
    Decoder.WinPos = static_cast<std::uint16_t>(pos);
    if (Decoder.AbortRequested) return uzAborted;
    return Decoder.InputExhausted ? uzInputError : uzOk;
}

// Builds and packs one code. 0 when the code is complete (or, with
// allowIncomplete, incomplete), else the builder's result, or 3 when packing
// ran out of memory.
int BuildCode(const std::uint16_t* lengths, int count, int simpleCount, const std::uint16_t* base,
              const std::uint16_t* extra, std::int32_t lookupBits, unsigned packedBits,
              bool allowIncomplete, PackedTable& packed) {
    OwnedTables tables;
    const int result = Build(lengths, count, simpleCount, base, extra, tables, lookupBits);
    if (result > 1 || (result == 1 && !allowIncomplete)) return result;
    return PackDecodeTables(tables.get(), lookupBits, packedBits, false, packed) ? 0 : 3;
}

// The fixed codes are the same in every block of every entry: built for the
// first fixed block and kept for the rest of the process.
BlockCodes fixedCodes;

int BuildFixedCodes() {
    std::uint16_t lengths[LiteralSymbols];
    for (int s = 0; s < LiteralSymbols; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    int result = BuildCode(lengths, LiteralSymbols, SimpleLiteralSymbols, LengthBase, LengthExtra,
                           FixedLiteralLookupBits, PackedLiteralBits, false, fixedCodes.Literals);
    if (result != 0) return result; // only an allocation failure is possible here

    for (int s = 0; s < 30; ++s)
        lengths[s] = 5;
    if (BuildCode(lengths, 30, 0, DistanceBase, DistanceExtra, FixedDistanceLookupBits,
                  PackedDistanceBits, true, fixedCodes.Distances) != 0) {
        fixedCodes.Literals.Slots.reset();
        return uzCorrupt;
    }
    return uzOk;
}

int InflateFixedBlock(BitReader& in) {
    if (!fixedCodes.Literals) {
        const int result = BuildFixedCodes();
        if (result != uzOk) return result;
    }
    return InflateCodes(in, fixedCodes);
}

// Reads the literal/length and distance code lengths of a dynamic header
// into `lengths`, with the code-length code.
int ReadDynamicLengths(BitReader& in, const PackedTable& code, std::uint16_t* lengths,
                       unsigned total) {
    unsigned filled = 0;
    unsigned previous = 0;
    while (filled < total) {
        const std::uint32_t slot = LookUpCode<true>(in, code.Slots.get(), code.Bits);
        if (HasNoCode(slot)) return uzCorrupt; // the empty half of a one-code code
        const unsigned symbol = TakeCode(in, slot);
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint16_t>(symbol);
            previous = symbol;
            continue;
        }
        unsigned repeat;
        unsigned value = 0;
        if (symbol == 16) {
            repeat = in.Take(2) + 3;
            value = previous;
        } else if (symbol == 17) {
            repeat = in.Take(3) + 3;
        } else {
            repeat = in.Take(7) + 11;
        }
        if (repeat > total - filled) return uzCorrupt;
        for (; repeat > 0; --repeat)
            lengths[filled++] = static_cast<std::uint16_t>(value);
        previous = value;
    }
    return uzOk;
}

int InflateDynamicBlock(BitReader& in) {
    const unsigned literalCount = in.Take(5) + 257;
    const unsigned distanceCount = in.Take(5) + 1;
    const unsigned codeLengthCount = in.Take(4) + 4;

    std::uint16_t lengths[LiteralSymbols + DistanceSymbols] = {};
    for (unsigned j = 0; j < codeLengthCount; ++j)
        lengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(in.Take(3));
    {
        PackedTable code;
        if (BuildCode(lengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr,
                      CodeLengthLookupBits, CodeLengthLookupBits, false, code) != 0 ||
            !code)
            return uzCorrupt;
        std::memset(lengths, 0, sizeof lengths);
        const int result = ReadDynamicLengths(in, code, lengths, literalCount + distanceCount);
        if (result != uzOk) return result;
    }

    BlockCodes codes;
    if (BuildCode(lengths, static_cast<int>(literalCount), SimpleLiteralSymbols, LengthBase,
                  LengthExtra, LiteralLookupBits, PackedLiteralBits, false, codes.Literals) != 0 ||
        !codes.Literals)
        return uzCorrupt;
    if (BuildCode(lengths + literalCount, static_cast<int>(distanceCount), 0, DistanceBase,
                  DistanceExtra, DistanceLookupBits, PackedDistanceBits, true,
                  codes.Distances) != 0)
        return uzCorrupt;
    return InflateCodes(in, codes);
}

int InflateBlock(BitReader& in, bool* lastBlock) {
    *lastBlock = in.Take(1) != 0;
    switch (in.Take(2)) {
    case 0:
        return InflateStoredBlock(in);
    case 1:
        return InflateFixedBlock(in);
    case 2:
        return InflateDynamicBlock(in);
    default:
        return uzCorrupt;
    }
}

} // namespace

void SelectInflateLoop(InflateLoop loop) {
    selectedLoop = loop;
}

int Inflate() {
    Decoder.InPos = 0;
    Decoder.InLast = -1;
    Decoder.WinPos = 0;
    Decoder.BitCount = 0;
    Decoder.BitBuf = 0;
    BitReader in;
    bool lastBlock = false;
    do {
        const int result = InflateBlock(in, &lastBlock);
        if (result != uzOk) return result;
    } while (!lastBlock);
    return FlushWindow(Decoder.WinPos) ? uzOk : uzOutputError;
}
