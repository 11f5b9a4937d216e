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
constexpr std::int32_t LiteralLookupBits = 9;
constexpr std::int32_t LengthLookupBits = 7;

// The packed tables of one entry.
struct ImplodeTrees {
    PackedTable Literal; // three trees only
    PackedTable Length;
    PackedTable Distance;
};

// Builds and packs one tree. Only a complete code is accepted: every length
// of an implode tree is between 1 and 16, so an incomplete one is damage.
int BuildTree(const std::uint16_t* lengths, std::uint16_t count, std::uint16_t simpleCount,
              const std::uint16_t* baseValues, const std::uint16_t* extraBits,
              std::int32_t lookupBits, PackedTable& packed) {
    DecodeEntry* table = nullptr;
    const int result =
        BuildDecodeTables(lengths, count, simpleCount, baseValues, extraBits, &table, &lookupBits);
    if (result != 0 && result != 1) return uzCorrupt;
    const bool packedAll = result == 0 && PackDecodeTables(table, lookupBits, 0, true, packed);
    FreeDecodeTables(table);
    return packedAll ? uzOk : uzCorrupt;
}

inline bool HasNoCode(std::uint32_t slot) {
    return (slot & PackedNoCode) == PackedNoCode;
}

// One copy of the decoding loop per combination of the two flag bits, so that
// the hot loop tests no settings. This is the hot loop: it stays in one piece.
template <bool ThreeTrees, bool LargeDictionary> int DecodeImploded(const ImplodeTrees& trees) {
    constexpr unsigned LowDistanceBits = LargeDictionary ? 7 : 6;

    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;
    BitReader in;
    std::uint8_t* const window = Decoder.Window;
    unsigned w = 0;
    std::int32_t remaining = Decoder.UncompressedSize;

    while (remaining > 0 && !Decoder.AbortRequested && !Decoder.InputExhausted) {
        if (in.Take(1) != 0) {
            --remaining;
            unsigned byte;
            if (ThreeTrees) {
                const std::uint32_t slot =
                    LookUpCode<true>(in, trees.Literal.Slots.get(), trees.Literal.Bits);
                if (HasNoCode(slot)) return uzCorrupt;
                byte = TakeCode(in, slot);
            } else {
                byte = in.Take(8);
            }
            window[w++] = static_cast<std::uint8_t>(byte);
            if (w == WindowSize) {
                w = 0;
                if (!FlushWindow(WindowSize)) return uzOutputError;
            }
            continue;
        }

        const unsigned low = in.Take(LowDistanceBits);
        std::uint32_t slot = LookUpCode<true>(in, trees.Distance.Slots.get(), trees.Distance.Bits);
        if (HasNoCode(slot)) return uzCorrupt;
        const unsigned from = w - low - TakeCode(in, slot);
        slot = LookUpCode<true>(in, trees.Length.Slots.get(), trees.Length.Bits);
        if (HasNoCode(slot)) return uzCorrupt;
        const std::uint32_t n = TakeCode(in, slot);
        remaining -= static_cast<std::int32_t>(n);
        if (!CopyMatch<WindowSize>(w, from, n)) return uzOutputError;
    }

    if (Decoder.AbortRequested) return uzAborted;
    if (!FlushWindow(static_cast<std::uint16_t>(w))) return uzOutputError;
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
    // distance step live in the tables, not in the loop. Distance codes have
    // no extra bits.
    std::uint16_t lengthExtra[LengthCodes];
    std::uint16_t distanceExtra[DistanceCodes] = {};
    std::uint16_t lengthBase[LengthCodes];
    std::uint16_t distanceBase[DistanceCodes];
    const std::uint16_t minimumLength = threeTrees ? 3 : 2;
    const std::uint16_t distanceStep = largeDictionary ? 128 : 64;
    for (int k = 0; k < LengthCodes; ++k) {
        lengthExtra[k] = k == ExtraLengthCode ? 8 : 0;
        lengthBase[k] = std::uint16_t(k + minimumLength);
        distanceBase[k] = std::uint16_t(k * distanceStep + 1);
    }

    ImplodeTrees trees;
    const std::int32_t distanceBits = Decoder.CompressedSize > WideDistanceAbove ? 8 : 7;

    std::uint16_t lengths[LiteralCodes];
    int result;
    if (threeTrees) {
        result = ReadCodeLengths(lengths, LiteralCodes);
        if (result != uzOk) return result;
        result = BuildTree(lengths, LiteralCodes, LiteralCodes, nullptr, nullptr, LiteralLookupBits,
                           trees.Literal);
        if (result != uzOk) return result;
    }
    result = ReadCodeLengths(lengths, LengthCodes);
    if (result != uzOk) return result;
    result =
        BuildTree(lengths, LengthCodes, 0, lengthBase, lengthExtra, LengthLookupBits, trees.Length);
    if (result != uzOk) return result;
    result = ReadCodeLengths(lengths, DistanceCodes);
    if (result != uzOk) return result;
    result = BuildTree(lengths, DistanceCodes, 0, distanceBase, distanceExtra, distanceBits,
                       trees.Distance);
    if (result != uzOk) return result;

    if (threeTrees)
        return largeDictionary ? DecodeImploded<true, true>(trees)
                               : DecodeImploded<true, false>(trees);
    return largeDictionary ? DecodeImploded<false, true>(trees)
                           : DecodeImploded<false, false>(trees);
}
