// Explode: expands entries of compression method 6 (imploding), a sliding
// dictionary of 4 or 8 KiB whose literals, match lengths and match distances
// are coded with Shannon-Fano trees sent at the start of the entry's data.
//
// Format notes:
// - Each tree arrives as a byte-aligned, run-length coded list of code
//   lengths, before the first bit of the bit stream is read.
// - The trees are canonical codes with their bits inverted, so the tables of
//   huffman.h decode them when indexed with the complement of the input bits.
//   Raw fields (plain literals, the low part of a distance, the extra length
//   byte) are taken as they stand.
// - Imploding has no end marker: the uncompressed size alone ends the entry.
//   A match is always completed, so up to one match may run past that size.
#include "decoders.h"
#include "huffman.h"
#include "legacy.h"
#include "unzip.h"
#include "windowcopy.h"

#include <cstdint>

namespace {

constexpr int LiteralCodes = 256;
constexpr int LengthCodes = 64;
constexpr int DistanceCodes = 64;
constexpr int ExtraLengthCode = 63;                // the only length code followed by an extra byte
constexpr std::int32_t WideDistanceAbove = 200000; // compressed sizes above this get 8 bits

// The tables of one entry; released together on every way out.
struct ImplodeTrees {
    DecodeEntry* Literal = nullptr;
    DecodeEntry* Length = nullptr;
    DecodeEntry* Distance = nullptr;
    std::int32_t LiteralBits = 9;
    std::int32_t LengthBits = 7;
    std::int32_t DistanceBits = 7;

    ImplodeTrees() = default;
    ImplodeTrees(const ImplodeTrees&) = delete;
    ImplodeTrees& operator=(const ImplodeTrees&) = delete;
    ~ImplodeTrees() {
        FreeDecodeTables(Distance);
        FreeDecodeTables(Length);
        FreeDecodeTables(Literal);
    }
};

// Walks the tables with the complemented input bits. Answers the final slot,
// or null when the bits lead to a slot that no code reaches.
inline const DecodeEntry* DecodeTreeSymbol(const DecodeEntry* table, std::int32_t width) {
    NeedBits(width);
    const DecodeEntry* slot = table + (~Decoder.BitBuf & BitMask[width]);
    while (slot->Op > OpLiteral) {
        if (slot->Op == OpInvalid) return nullptr;
        DropBits(slot->Bits);
        const int more = slot->Op - 16;
        NeedBits(more);
        slot = slot->Next + (~Decoder.BitBuf & BitMask[more]);
    }
    DropBits(slot->Bits);
    return slot;
}

// Builds one tree's tables. Only a complete code is accepted: every length
// of an implode tree is between 1 and 16, so an incomplete one is damage.
int BuildTree(const std::uint16_t* lengths, std::uint16_t count, std::uint16_t simpleCount,
              const std::uint16_t* baseValues, const std::uint16_t* extraBits, DecodeEntry** table,
              std::int32_t* lookupBits) {
    DecodeEntry* built = nullptr;
    const int result =
        BuildDecodeTables(lengths, count, simpleCount, baseValues, extraBits, &built, lookupBits);
    if (result == 0 || result == 1)
        *table = built; // the owner releases it, also when it is refused just below
    return result == 0 ? uzOk : uzCorrupt;
}

// One copy of the decoding loop per combination of the two flag bits, so that
// the hot loop tests no settings. This is the hot loop: it stays in one piece.
template <bool ThreeTrees, bool LargeDictionary> int DecodeImploded(const ImplodeTrees& trees) {
    constexpr int LowDistanceBits = LargeDictionary ? 7 : 6;

    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;
    std::uint16_t w = 0;
    bool notWrapped = true;
    std::int32_t remaining = Decoder.UncompressedSize;

    while (remaining > 0 && !Decoder.AbortRequested && !Decoder.InputExhausted) {
        NeedBits(1);
        const bool literal = (Decoder.BitBuf & 1) != 0;
        DropBits(1);
        if (literal) {
            --remaining;
            std::uint8_t byte;
            if (ThreeTrees) {
                const DecodeEntry* slot = DecodeTreeSymbol(trees.Literal, trees.LiteralBits);
                if (slot == nullptr) return uzCorrupt;
                byte = std::uint8_t(slot->Value);
            } else {
                NeedBits(8);
                byte = std::uint8_t(Decoder.BitBuf);
                DropBits(8);
            }
            Decoder.Window[w++] = byte;
            if (w == WindowSize) {
                if (!FlushWindow(WindowSize)) return uzOutputError;
                w = 0;
                notWrapped = false;
            }
            continue;
        }

        NeedBits(LowDistanceBits);
        const std::uint16_t low = std::uint16_t(Decoder.BitBuf & BitMask[LowDistanceBits]);
        DropBits(LowDistanceBits);
        const DecodeEntry* distance = DecodeTreeSymbol(trees.Distance, trees.DistanceBits);
        if (distance == nullptr) return uzCorrupt;
        const std::uint16_t from = std::uint16_t(w - low - distance->Value);

        const DecodeEntry* length = DecodeTreeSymbol(trees.Length, trees.LengthBits);
        if (length == nullptr) return uzCorrupt;
        std::int32_t n = length->Value;
        if (length->Op != 0) {
            NeedBits(8);
            n += std::int32_t(Decoder.BitBuf & 0xFF);
            DropBits(8);
        }
        remaining -= n;
        if (!CopyFromHistory<WindowSize>(w, from, n, notWrapped)) return uzOutputError;
    }

    if (Decoder.AbortRequested) return uzAborted;
    if (!FlushWindow(w)) return uzOutputError;
    return Decoder.InputExhausted ? uzInputError : uzOk;
}

} // namespace

int ReadCodeLengths(std::uint16_t* lengths, int expected) {
    const int listBytes = ReadInputByte() + 1;
    int stored = 0;
    for (int i = 0; i < listBytes; ++i) {
        const std::uint8_t packed = ReadInputByte();
        const std::uint16_t bitLength = std::uint16_t((packed & 15) + 1);
        const int repeat = (packed >> 4) + 1;
        if (stored + repeat > expected) return uzCorrupt;
        for (int r = 0; r < repeat; ++r)
            lengths[stored++] = bitLength;
    }
    return stored == expected ? uzOk : uzCorrupt;
}

int ExpandImploded() {
    Decoder.InPos = 0;
    Decoder.InLast = -1;

    const bool threeTrees = (Decoder.EntryFlags & 4) != 0;
    const bool largeDictionary = (Decoder.EntryFlags & 2) != 0;

    // Base values and extra-bit counts: the minimum match length and the
    // distance step live in the tables, not in the loop.
    std::uint16_t extraBits[LengthCodes];
    std::uint16_t lengthBase[LengthCodes];
    std::uint16_t distanceBase[DistanceCodes];
    const std::uint16_t minimumLength = threeTrees ? 3 : 2;
    const std::uint16_t distanceStep = largeDictionary ? 128 : 64;
    for (int k = 0; k < LengthCodes; ++k) {
        extraBits[k] = k == ExtraLengthCode ? 8 : 0;
        lengthBase[k] = std::uint16_t(k + minimumLength);
        distanceBase[k] = std::uint16_t(k * distanceStep + 1);
    }

    ImplodeTrees trees;
    trees.DistanceBits = Decoder.CompressedSize > WideDistanceAbove ? 8 : 7;

    std::uint16_t lengths[LiteralCodes];
    int result;
    if (threeTrees) {
        result = ReadCodeLengths(lengths, LiteralCodes);
        if (result != uzOk) return result;
        result = BuildTree(lengths, LiteralCodes, LiteralCodes, nullptr, nullptr, &trees.Literal,
                           &trees.LiteralBits);
        if (result != uzOk) return result;
    }
    result = ReadCodeLengths(lengths, LengthCodes);
    if (result != uzOk) return result;
    result =
        BuildTree(lengths, LengthCodes, 0, lengthBase, extraBits, &trees.Length, &trees.LengthBits);
    if (result != uzOk) return result;
    result = ReadCodeLengths(lengths, DistanceCodes);
    if (result != uzOk) return result;
    result = BuildTree(lengths, DistanceCodes, 0, distanceBase, extraBits, &trees.Distance,
                       &trees.DistanceBits);
    if (result != uzOk) return result;

    if (threeTrees)
        return largeDictionary ? DecodeImploded<true, true>(trees)
                               : DecodeImploded<true, false>(trees);
    return largeDictionary ? DecodeImploded<false, true>(trees)
                           : DecodeImploded<false, false>(trees);
}
