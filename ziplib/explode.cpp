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
// - A distance is at most 8192, far less than Window: the bytes just past the
//   write position are never read before they are written again, so the fast
//   loop stores raw literals a word at a time, before it knows how many of
//   the word's bytes are literals.
#include "decoders.h"
#include "huffman.h"
#include "legacy.h"
#include "littleendian.h"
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
// First-level widths of the packed tables that the decoding loops walk: wide
// enough that nearly every code ends in one access, small enough that the
// three tables stay in the first-level cache beside the window.
constexpr unsigned PackedLiteralBits = 11;
constexpr unsigned PackedLengthBits = 9;
constexpr unsigned PackedDistanceBits = 9;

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
              std::int32_t lookupBits, unsigned packedBits, PackedTable& packed) {
    DecodeEntry* table = nullptr;
    const int result =
        BuildDecodeTables(lengths, count, simpleCount, baseValues, extraBits, &table, &lookupBits);
    if (result != 0 && result != 1) return uzCorrupt;
    const bool packedAll =
        result == 0 && PackDecodeTables(table, lookupBits, packedBits, true, packed);
    FreeDecodeTables(table);
    return packedAll ? uzOk : uzCorrupt;
}

// ---- Decoding -------------------------------------------------------------------
//
// Items are decoded two ways, as inflate does. While the current input chunk
// still holds FastInputBytes unread bytes, the window has FastOutputRoom left
// and more than a turn's literals remain to be produced, DecodeFast runs on a
// borrowed bit reader refilled a word at a time, with no check per bit nor
// per byte written. Otherwise DecodeSlow reads one item through the checked
// reader, which fetches chunks (and pumps messages) as the stream demands,
// and copies through CopyMatch, which writes the window out when it fills.
// Both read exactly the same bits, so the reader, the result and the bytes
// behind the stream end up as one item-by-item loop leaves them.

// The decoding state of one entry that outlives a call of either way.
struct Expansion {
    unsigned Pos;           // next write position in Window
    std::int32_t Remaining; // bytes still to produce; below 0 after a final long match
};

// One copy of each way per combination of the two flag bits, so that the
// loops test no settings.
template <bool ThreeTrees, bool LargeDictionary> struct Form {
    static constexpr unsigned LowDistanceBits = LargeDictionary ? 7 : 6;
    // The longest literal (flag bit and code or raw byte) and the longest
    // match (flag bit, low distance bits, distance code, length code and its
    // extra byte).
    static constexpr unsigned LongestLiteralBits = 1 + (ThreeTrees ? MaxCodeLength : 8);
    static constexpr unsigned LongestMatchBits = 1 + LowDistanceBits + 2 * MaxCodeLength + 8;
    // Literals that one loaded word covers: the most a fast turn decodes
    // before it either loads again or ends with a match.
    static constexpr unsigned LiteralsPerWord = BitReader::WordBits / LongestLiteralBits;
    static constexpr unsigned LongestMatch = (ThreeTrees ? 3 : 2) + (LengthCodes - 1) + 255;
    // A turn of the fast loop loads at most two words (seven bytes each),
    // and writes fewer than LiteralsPerWord literals and a match, or
    // LiteralsPerWord literals; ShortMatch bytes behind that keep a match in
    // CopyMatch's single copy and cover the word store of raw literals.
    static constexpr unsigned FastInputBytes = 16;
    static constexpr unsigned FastOutputRoom = LiteralsPerWord + LongestMatch + ShortMatch;
    static_assert(LongestMatchBits <= BitReader::WordBits, "one word holds a match");
    static_assert(LiteralsPerWord >= 2, "a word holds literals");
};

// Raw literals (two trees) are a flag bit 1 and a byte, nine bits apart:
// the flag bits of the six that one word holds, and a stop bit after them.
constexpr unsigned RawLiteralBits = 9;
constexpr unsigned RawLiteralsPerWord = 6;
constexpr std::uint64_t RawLiteralFlags = 0x201008040201;
constexpr unsigned RawLiteralStop = RawLiteralBits * RawLiteralsPerWord;
static_assert(Form<false, false>::LiteralsPerWord == RawLiteralsPerWord,
              "the fast loop counts raw literals as it counts coded ones");

// One item, taking bits as NeedBits would.
template <bool ThreeTrees, bool LargeDictionary>
int DecodeSlow(BitReader& in, const ImplodeTrees& trees, Expansion& state) {
    using F = Form<ThreeTrees, LargeDictionary>;
    if (in.Take(1) != 0) {
        --state.Remaining;
        unsigned byte;
        if (ThreeTrees) {
            const std::uint32_t slot =
                LookUpCode<true>(in, trees.Literal.Slots.get(), trees.Literal.Bits);
            if (HasNoCode(slot)) return uzCorrupt;
            byte = TakeCode(in, slot);
        } else {
            byte = in.Take(8);
        }
        return PutWindowByte<WindowSize>(state.Pos, static_cast<std::uint8_t>(byte))
                   ? KeepDecoding
                   : uzOutputError;
    }

    const unsigned low = in.Take(F::LowDistanceBits);
    std::uint32_t slot = LookUpCode<true>(in, trees.Distance.Slots.get(), trees.Distance.Bits);
    if (HasNoCode(slot)) return uzCorrupt;
    const unsigned from = state.Pos - low - TakeCode(in, slot);
    slot = LookUpCode<true>(in, trees.Length.Slots.get(), trees.Length.Bits);
    if (HasNoCode(slot)) return uzCorrupt;
    const std::uint32_t n = TakeCode(in, slot);
    state.Remaining -= static_cast<std::int32_t>(n);
    return CopyMatch<WindowSize>(state.Pos, from, n) ? KeepDecoding : uzOutputError;
}

template <bool ThreeTrees, bool LargeDictionary>
bool FastIsPossible(const BitReader& in, const Expansion& state) {
    using F = Form<ThreeTrees, LargeDictionary>;
    return in.BytesLeft() >= F::FastInputBytes && state.Pos < WindowSize - F::FastOutputRoom &&
           state.Remaining > static_cast<std::int32_t>(F::LiteralsPerWord);
}

// Decodes items while FastIsPossible holds. Deliberately one long function
// that calls nothing on its common paths: this is where explode spends its
// time. Answers KeepDecoding or an error.
template <bool ThreeTrees, bool LargeDictionary>
int DecodeFast(BitReader& reader, const ImplodeTrees& trees, Expansion& state) {
    using F = Form<ThreeTrees, LargeDictionary>;
    BitReader in(reader);
    const std::uint32_t* const literals = trees.Literal.Slots.get();
    const std::uint32_t* const lengths = trees.Length.Slots.get();
    const std::uint32_t* const distances = trees.Distance.Slots.get();
    // Widths in locals: the bytes stored through window may alias trees.
    const unsigned literalBits = trees.Literal.Bits;
    const unsigned lengthBits = trees.Length.Bits;
    const unsigned distanceBits = trees.Distance.Bits;
    std::uint8_t* const window = Decoder.Window;
    const unsigned start = state.Pos;
    // The window never wraps here, so the bytes written are pos - start, and
    // one bound on pos keeps both the window's room and more than a turn's
    // literals still to produce (Remaining starts above LiteralsPerWord).
    unsigned stop = WindowSize - F::FastOutputRoom;
    if (state.Remaining - F::LiteralsPerWord < stop - start)
        stop = start + static_cast<unsigned>(state.Remaining) - F::LiteralsPerWord;
    unsigned pos = start;
    int result = KeepDecoding;

    while (pos < stop && in.BytesLeft() >= F::FastInputBytes) {
        in.LoadWord();
        if (ThreeTrees) {
            // Literals while the word lasts.
            unsigned literalCount = 0;
            while ((in.Peek() & 1) != 0) {
                in.Drop(1);
                const std::uint32_t slot = LookUpCode<false>(in, literals, literalBits);
                if (HasNoCode(slot)) {
                    result = uzCorrupt;
                    break;
                }
                // Literal codes have no extra bits.
                in.DropLowByte(slot);
                window[pos++] = static_cast<std::uint8_t>(PackedValue(slot));
                if (++literalCount == F::LiteralsPerWord) break;
            }
            if (result != KeepDecoding) break;
            if (literalCount == F::LiteralsPerWord) continue;
        } else {
            // The run of raw literals that opens the word ends at its first
            // flag bit 0; the six bytes the word could hold are stored
            // whatever the run's length, without a branch per literal.
            const std::uint64_t bits = in.Peek();
            const unsigned runBits = CountTrailingZeros((~bits & RawLiteralFlags) |
                                                        (std::uint64_t{1} << RawLiteralStop));
            std::uint64_t bytes = 0;
            for (unsigned k = 0; k < RawLiteralsPerWord; ++k)
                bytes |= (bits >> (k + 1)) & (std::uint64_t{0xFF} << (8 * k));
            Write64(window + pos, bytes);
            pos += runBits / RawLiteralBits;
            in.Drop(runBits);
            if (runBits == RawLiteralStop) continue;
        }

        // A match, after its flag bit 0. The reload reads nothing when the
        // word still holds LongestMatchBits.
        in.LoadWord();
        const unsigned low = static_cast<unsigned>((in.Peek() >> 1) & LowBits(F::LowDistanceBits));
        in.Drop(1 + F::LowDistanceBits);
        std::uint32_t slot = LookUpCode<false>(in, distances, distanceBits);
        if (HasNoCode(slot)) {
            result = uzCorrupt;
            break;
        }
        // Distance codes have no extra bits.
        in.DropLowByte(slot);
        const unsigned distance = low + PackedValue(slot);
        slot = LookUpCode<false>(in, lengths, lengthBits);
        if (HasNoCode(slot)) {
            result = uzCorrupt;
            break;
        }
        const unsigned length = TakeCode(in, slot);
        // With FastOutputRoom left, the match is one copy and the window is
        // not written out.
        if (!CopyMatch<WindowSize>(pos, pos - distance, length)) {
            result = uzOutputError;
            break;
        }
    }
    state.Pos = pos;
    state.Remaining -= static_cast<std::int32_t>(pos - start);
    return result;
}

// Decodes the entry's items until its size is reached. The flags are tested
// before every item; they change only when a new chunk is fetched, which
// DecodeFast never does.
template <bool ThreeTrees, bool LargeDictionary> int DecodeImploded(const ImplodeTrees& trees) {
    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;
    BitReader in;
    Expansion state{0, Decoder.UncompressedSize};

    while (state.Remaining > 0 && !Decoder.AbortRequested && !Decoder.InputExhausted) {
        const int result = FastIsPossible<ThreeTrees, LargeDictionary>(in, state)
                               ? DecodeFast<ThreeTrees, LargeDictionary>(in, trees, state)
                               : DecodeSlow<ThreeTrees, LargeDictionary>(in, trees, state);
        if (result != KeepDecoding) return result;
    }

    if (Decoder.AbortRequested) return uzAborted;
    if (!FlushWindow(static_cast<std::uint16_t>(state.Pos))) return uzOutputError;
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
                           PackedLiteralBits, trees.Literal);
        if (result != uzOk) return result;
    }
    result = ReadCodeLengths(lengths, LengthCodes);
    if (result != uzOk) return result;
    result = BuildTree(lengths, LengthCodes, 0, lengthBase, lengthExtra, LengthLookupBits,
                       PackedLengthBits, trees.Length);
    if (result != uzOk) return result;
    result = ReadCodeLengths(lengths, DistanceCodes);
    if (result != uzOk) return result;
    result = BuildTree(lengths, DistanceCodes, 0, distanceBase, distanceExtra, distanceBits,
                       PackedDistanceBits, trees.Distance);
    if (result != uzOk) return result;

    if (threeTrees)
        return largeDictionary ? DecodeImploded<true, true>(trees)
                               : DecodeImploded<true, false>(trees);
    return largeDictionary ? DecodeImploded<false, true>(trees)
                           : DecodeImploded<false, false>(trees);
}
