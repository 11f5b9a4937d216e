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

#include "UniqueAny.h"

#include <cstring>

namespace {

// ---- Tables of the format ---------------------------------------------------

constexpr int LiteralLookupBits = 9;
constexpr int DistanceLookupBits = 6;
constexpr int FixedLiteralLookupBits = 7;
constexpr int FixedDistanceLookupBits = 5;
constexpr int CodeLengthLookupBits = 7;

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

// ---- Output -------------------------------------------------------------------

// Returned by the symbol decoders while the block goes on.
constexpr int KeepDecoding = -1000;

// Writes out a full window. False when the write failed.
bool WindowFull(unsigned& pos) {
    pos = 0;
    return FlushWindow(static_cast<std::uint16_t>(WindowSize));
}

inline void CopyWord(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t word[8];
    std::memcpy(word, from, 8);
    std::memcpy(to, word, 8);
}

inline void CopyHalfWord(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t word[4];
    std::memcpy(word, from, 4);
    std::memcpy(to, word, 4);
}

// Copies length bytes, ascending, from source to pos within the window; both
// ranges lie inside it. An overlapping source just behind pos repeats its
// bytes as deflate requires.
inline void CopyInWindow(std::uint8_t* window, unsigned pos, unsigned source, unsigned length) {
    std::uint8_t* to = window + pos;
    const std::uint8_t* from = window + source;
    if (source == pos) return; // distance 32768: every byte stays what it is
    if (source > pos && source - pos < length) {
        // A source ahead that the copy runs into: only from the far end of
        // the window, and rare.
        std::memmove(to, from, length);
        return;
    }
    const unsigned gap = pos - source;
    if (source > pos || gap >= 8) {
        // Words never read a byte this copy has written less than 8 bytes
        // ago. The last word is taken flush with the end: it rewrites bytes
        // with the values they already got, and never touches a byte beyond
        // the match, which is still history.
        if (length >= 8) {
            const unsigned last = length - 8;
            for (unsigned i = 0; i < last; i += 8)
                CopyWord(to + i, from + i);
            CopyWord(to + last, from + last);
        } else if (length >= 4) {
            CopyHalfWord(to, from);
            CopyHalfWord(to + length - 4, from + length - 4);
        } else {
            while (length-- > 0)
                *to++ = *from++;
        }
    } else if (gap == 1) {
        std::memset(to, *from, length);
    } else {
        while (length-- > 0)
            *to++ = *from++;
    }
}

// Copies a match of `length` bytes whose source is at window position
// `source` (taken modulo 32768), in pieces that stop at the window's end.
// False when a flush failed.
bool CopyMatch(unsigned& pos, unsigned source, unsigned length) {
    while (length > 0) {
        source &= WindowSize - 1;
        unsigned piece = WindowSize - (source > pos ? source : pos);
        if (piece > length) piece = length;
        CopyInWindow(Decoder.Window, pos, source, piece);
        pos += piece;
        source += piece;
        length -= piece;
        if (pos == WindowSize && !WindowFull(pos)) return false;
    }
    return true;
}

// ---- Symbols near the end of an input chunk: one at a time -------------------

// Looks a code up with NeedBits and DropBits. Null for an Op 99 slot.
const DecodeEntry* LookUpSlow(const DecodeEntry* table, int bits) {
    NeedBits(bits);
    const DecodeEntry* slot = &table[Decoder.BitBuf & BitMask[bits]];
    while (slot->Op > OpLiteral) {
        if (slot->Op == OpInvalid) return nullptr;
        DropBits(slot->Bits);
        const int more = slot->Op - 16;
        NeedBits(more);
        slot = &slot->Next[Decoder.BitBuf & BitMask[more]];
    }
    DropBits(slot->Bits);
    return slot;
}

unsigned TakeBits(int n) {
    NeedBits(n);
    const unsigned value = Decoder.BitBuf & BitMask[n];
    DropBits(n);
    return value;
}

int DecodeSlow(const DecodeEntry* literals, const DecodeEntry* distances, int literalBits,
               int distanceBits) {
    const DecodeEntry* slot = LookUpSlow(literals, literalBits);
    if (slot == nullptr) return uzCorrupt;
    unsigned pos = Decoder.WinPos;
    if (slot->Op == OpLiteral) {
        Decoder.Window[pos++] = static_cast<std::uint8_t>(slot->Value);
        const bool flushed = pos != WindowSize || WindowFull(pos);
        Decoder.WinPos = static_cast<std::uint16_t>(pos);
        return flushed ? KeepDecoding : uzOutputError;
    }
    if (slot->Op == OpEndOfBlock) return uzOk;
    const unsigned length = (slot->Value + TakeBits(slot->Op)) & 0xFFFF;
    if (distances == nullptr) return uzCorrupt;
    slot = LookUpSlow(distances, distanceBits);
    if (slot == nullptr) return uzCorrupt;
    const unsigned distance = slot->Value + TakeBits(slot->Op);
    const bool copied = CopyMatch(pos, pos - distance, length);
    Decoder.WinPos = static_cast<std::uint16_t>(pos);
    return copied ? KeepDecoding : uzOutputError;
}

// ---- Symbols in the middle of an input chunk: the hot loop ------------------

// A length/distance pair takes at most 15 + 5 + 15 + 13 = 48 bits; a refill
// leaves at least 56 in the buffer, and reads 8 bytes of InBuf to do so.
constexpr int RefillBytes = 8;
constexpr int FastInputBytes = RefillBytes;

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
#else
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | p[i];
    return word;
#endif
}

// Decodes symbols while the current chunk holds enough input. Deliberately
// one long function: this is where inflate spends its time. Bits above
// `count` in `bits` are either zero or the stream's next bits, so a refill
// may OR the same bytes in twice.
int DecodeFast(const DecodeEntry* literals, const DecodeEntry* distances, int literalBits,
               int distanceBits) {
    const std::uint8_t* const start = Decoder.InBuf + Decoder.InPos;
    const std::uint8_t* const end = Decoder.InBuf + Decoder.InLast + 1;
    const std::uint8_t* in = start;
    std::uint64_t bits = Decoder.BitBuf;
    unsigned count = Decoder.BitCount;
    std::uint8_t* const window = Decoder.Window;
    unsigned pos = Decoder.WinPos;
    const unsigned literalMask = BitMask[literalBits];
    const unsigned distanceMask = BitMask[distanceBits];
    int result = KeepDecoding;

    while (end - in >= RefillBytes) {
        bits |= LoadLittleEndian64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;

        const DecodeEntry* slot = &literals[bits & literalMask];
        while (slot->Op > OpLiteral) {
            if (slot->Op == OpInvalid) {
                result = uzCorrupt;
                goto done;
            }
            bits >>= slot->Bits;
            count -= slot->Bits;
            slot = &slot->Next[bits & BitMask[slot->Op - 16]];
        }
        bits >>= slot->Bits;
        count -= slot->Bits;

        if (slot->Op == OpLiteral) {
            window[pos++] = static_cast<std::uint8_t>(slot->Value);
            if (pos == WindowSize && !WindowFull(pos)) {
                result = uzOutputError;
                goto done;
            }
            // At least 41 bits are left: a second literal needs no refill.
            slot = &literals[bits & literalMask];
            if (slot->Op == OpLiteral) {
                bits >>= slot->Bits;
                count -= slot->Bits;
                window[pos++] = static_cast<std::uint8_t>(slot->Value);
                if (pos == WindowSize && !WindowFull(pos)) {
                    result = uzOutputError;
                    goto done;
                }
            }
            continue;
        }
        if (slot->Op == OpEndOfBlock) {
            result = uzOk;
            goto done;
        }

        unsigned extra = slot->Op;
        const unsigned length =
            (slot->Value + (static_cast<unsigned>(bits) & BitMask[extra])) & 0xFFFF;
        bits >>= extra;
        count -= extra;
        if (distances == nullptr) {
            result = uzCorrupt;
            goto done;
        }

        slot = &distances[bits & distanceMask];
        while (slot->Op > OpLiteral) {
            if (slot->Op == OpInvalid) {
                result = uzCorrupt;
                goto done;
            }
            bits >>= slot->Bits;
            count -= slot->Bits;
            slot = &slot->Next[bits & BitMask[slot->Op - 16]];
        }
        bits >>= slot->Bits;
        count -= slot->Bits;
        extra = slot->Op;
        const unsigned distance = slot->Value + (static_cast<unsigned>(bits) & BitMask[extra]);
        bits >>= extra;
        count -= extra;

        const unsigned source = (pos - distance) & (WindowSize - 1);
        if (pos + length < WindowSize && source + length <= WindowSize) {
            CopyInWindow(window, pos, source, length);
            pos += length;
        } else if (!CopyMatch(pos, source, length)) {
            result = uzOutputError;
            goto done;
        }
    }

done:
    // Hand back the whole bytes read ahead; those that came in before this
    // call may belong to an earlier chunk and stay in the bit buffer.
    unsigned unread = count >> 3;
    const unsigned taken = static_cast<unsigned>(in - start);
    if (unread > taken) unread = taken;
    in -= unread;
    count -= 8 * unread;
    Decoder.InPos = static_cast<std::int16_t>(in - Decoder.InBuf);
    Decoder.BitBuf = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << count) - 1));
    Decoder.BitCount = static_cast<std::uint8_t>(count);
    Decoder.WinPos = static_cast<std::uint16_t>(pos);
    return result;
}

// Decodes the coded part of a block up to its end-of-block symbol. The flags
// are tested before every symbol; DecodeFast never reads past its chunk, so
// neither flag can change while it runs.
int InflateCodes(const DecodeEntry* literals, const DecodeEntry* distances, int literalBits,
                 int distanceBits) {
    for (;;) {
        if (Decoder.AbortRequested) return uzAborted;
        if (Decoder.InputExhausted) return uzInputError;
        int result;
        if (Decoder.InLast - Decoder.InPos + 1 >= FastInputBytes)
            result = DecodeFast(literals, distances, literalBits, distanceBits);
        else
            result = DecodeSlow(literals, distances, literalBits, distanceBits);
        if (result != KeepDecoding) return result;
    }
}

// ---- Blocks -------------------------------------------------------------------

int InflateStoredBlock() {
    DropBits(Decoder.BitCount % 8);
    unsigned length = TakeBits(16);
    NeedBits(16);
    if (length != (~Decoder.BitBuf & 0xFFFF)) return uzCorrupt;
    DropBits(16);

    unsigned pos = Decoder.WinPos;
    // Whole bytes still in the bit buffer come first, then runs of InBuf.
    while (length > 0 && !Decoder.AbortRequested && !Decoder.InputExhausted) {
        if (Decoder.BitCount > 0) {
            Decoder.Window[pos++] = static_cast<std::uint8_t>(TakeBits(8));
            --length;
        } else {
            if (Decoder.InPos > Decoder.InLast) {
                RefillInput();
                if (Decoder.AbortRequested || Decoder.InputExhausted) break;
            }
            unsigned run = static_cast<unsigned>(Decoder.InLast - Decoder.InPos + 1);
            if (run > length) run = length;
            if (run > WindowSize - pos) run = WindowSize - pos;
            std::memcpy(Decoder.Window + pos, Decoder.InBuf + Decoder.InPos, run);
            Decoder.InPos = static_cast<std::int16_t>(Decoder.InPos + run);
            pos += run;
            length -= run;
        }
        if (pos == WindowSize && !WindowFull(pos)) {
            Decoder.WinPos = 0;
            return uzOutputError;
        }
    }
    Decoder.WinPos = static_cast<std::uint16_t>(pos);
    if (Decoder.AbortRequested) return uzAborted;
    return Decoder.InputExhausted ? uzInputError : uzOk;
}

int InflateFixedBlock() {
    std::uint16_t lengths[LiteralSymbols];
    for (int s = 0; s < LiteralSymbols; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    OwnedTables literals;
    std::int32_t literalBits = FixedLiteralLookupBits;
    int result = Build(lengths, LiteralSymbols, SimpleLiteralSymbols, LengthBase, LengthExtra,
                       literals, literalBits);
    if (result != 0) return result; // only an allocation failure is possible here

    for (int s = 0; s < 30; ++s)
        lengths[s] = 5;
    OwnedTables distances;
    std::int32_t distanceBits = FixedDistanceLookupBits;
    result = Build(lengths, 30, 0, DistanceBase, DistanceExtra, distances, distanceBits);
    if (result > 1) return uzCorrupt;
    return InflateCodes(literals.get(), distances.get(), literalBits, distanceBits);
}

// Reads the literal/length and distance code lengths of a dynamic header
// into `lengths`, with the code-length code of `codes`.
int ReadCodeLengths(const DecodeEntry* codes, int codeBits, std::uint16_t* lengths,
                    unsigned total) {
    unsigned filled = 0;
    unsigned previous = 0;
    while (filled < total) {
        NeedBits(codeBits);
        const DecodeEntry& slot = codes[Decoder.BitBuf & BitMask[codeBits]];
        if (slot.Op == OpInvalid) return uzCorrupt; // the empty half of a one-code code
        DropBits(slot.Bits);
        const unsigned symbol = slot.Value;
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint16_t>(symbol);
            previous = symbol;
            continue;
        }
        unsigned repeat;
        unsigned value = 0;
        if (symbol == 16) {
            repeat = TakeBits(2) + 3;
            value = previous;
        } else if (symbol == 17) {
            repeat = TakeBits(3) + 3;
        } else {
            repeat = TakeBits(7) + 11;
        }
        if (repeat > total - filled) return uzCorrupt;
        for (; repeat > 0; --repeat)
            lengths[filled++] = static_cast<std::uint16_t>(value);
        previous = value;
    }
    return uzOk;
}

int InflateDynamicBlock() {
    const unsigned literalCount = TakeBits(5) + 257;
    const unsigned distanceCount = TakeBits(5) + 1;
    const unsigned codeLengthCount = TakeBits(4) + 4;

    std::uint16_t lengths[LiteralSymbols + DistanceSymbols] = {};
    for (unsigned j = 0; j < codeLengthCount; ++j)
        lengths[CodeLengthOrder[j]] = static_cast<std::uint16_t>(TakeBits(3));
    {
        OwnedTables codes;
        std::int32_t codeBits = CodeLengthLookupBits;
        if (Build(lengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr, codes,
                  codeBits) != 0 ||
            !codes)
            return uzCorrupt;
        std::memset(lengths, 0, sizeof lengths);
        const int result =
            ReadCodeLengths(codes.get(), codeBits, lengths, literalCount + distanceCount);
        if (result != uzOk) return result;
    }

    OwnedTables literals;
    std::int32_t literalBits = LiteralLookupBits;
    if (Build(lengths, static_cast<int>(literalCount), SimpleLiteralSymbols, LengthBase,
              LengthExtra, literals, literalBits) != 0 ||
        !literals)
        return uzCorrupt;
    OwnedTables distances;
    std::int32_t distanceBits = DistanceLookupBits;
    if (Build(lengths + literalCount, static_cast<int>(distanceCount), 0, DistanceBase,
              DistanceExtra, distances, distanceBits) > 1)
        return uzCorrupt;
    return InflateCodes(literals.get(), distances.get(), literalBits, distanceBits);
}

int InflateBlock(bool* lastBlock) {
    *lastBlock = TakeBits(1) != 0;
    switch (TakeBits(2)) {
    case 0:
        return InflateStoredBlock();
    case 1:
        return InflateFixedBlock();
    case 2:
        return InflateDynamicBlock();
    default:
        return uzCorrupt;
    }
}

} // namespace

int Inflate() {
    Decoder.InPos = 0;
    Decoder.InLast = -1;
    Decoder.WinPos = 0;
    Decoder.BitCount = 0;
    Decoder.BitBuf = 0;
    bool lastBlock = false;
    do {
        const int result = InflateBlock(&lastBlock);
        if (result != uzOk) return result;
    } while (!lastBlock);
    return FlushWindow(Decoder.WinPos) ? uzOk : uzOutputError;
}
