// Unreduce: expands entries of compression methods 2 to 5 (reducing with
// factors 1 to 4): bytes coded through per-byte follower sets, carrying an
// escape-byte scheme of matches in a history of up to 4096 bytes.
//
// Each coded byte is chosen by the byte before it, so the sets are read into
// one decoding table with a row of 128 entries per preceding byte, indexed by
// the next seven input bits (the flag and the widest index): a follower is
// one look-up whose address depends only on the previous byte and the input.
// While the current input chunk holds a word more, ExpandFast decodes from
// the reader's word loads, one load for up to three coded bytes or the rest
// of an escape sequence; near the end of a chunk, ExpandOneByte takes one
// coded byte at a time through the checked reader, which fetches the next
// chunk as needed, and keeps the escape state between bytes.
//
// Format notes:
// - The 256 follower sets come first, from the set of byte 255 down to that
//   of byte 0: a 6-bit size, then that many 8-bit followers.
// - A byte whose predecessor has a non-empty set costs one flag bit: 1 means
//   eight raw bits follow, 0 an index into the set, as wide as the set needs.
//   The predecessor is the last decoded byte, whatever it meant.
// - An index at or beyond the set's size stands for the byte 0.
// - Byte 144 escapes: 144,0 is a literal 144; 144,V[,L],D is a match whose
//   length and distance share V's bits in proportions set by the factor.
// - Reducing has no end marker: the uncompressed size alone ends the entry.
#include "bits.h"
#include "decoders.h"
#include "legacy.h"
#include "unzip.h"
#include "windowcopy.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr unsigned HistorySize = 16384; // the part of Window used as history
constexpr int FollowerSlots = 64;
constexpr std::uint8_t EscapeByte = 144;
constexpr int MinimumMatch = 3;

// The fast loop loads a word for up to two plain bytes and an escape
// sequence (144, V, a length byte and a distance byte) of nine bits each.
static_assert(6 * (1 + 8) <= BitReader::WordBits, "one load covers a turn of the fast loop");

// Index bits for a follower set of each size (0..63): the smallest width of
// at least one bit that reaches every slot. Size 0 never uses an index.
constexpr std::uint8_t IndexWidth[FollowerSlots] = {
    8, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};

// How the byte after each preceding byte is coded, packed into one word:
// bit 15 is set for an empty set (a raw byte without a flag); otherwise bits
// 0..3 hold the width of a follower with its flag and index, bits 8..11 that
// of a raw byte with its flag, so that the flag bit times 8 selects one.
using CodingInfo = std::uint16_t;
constexpr CodingInfo EmptySet = 0x8000;

CodingInfo CodingOf(int setSize) {
    if (setSize == 0) return EmptySet;
    return CodingInfo(9 << 8 | (1 + IndexWidth[setSize]));
}

// The escape states: after a plain byte, after 144, after a length byte
// that still needs its extension, and before the distance byte.
enum class Escape { None, Started, LongLength, Distance };

// Everything one entry's expansion carries from one coded byte to the next.
struct Unreducer {
    // The factor's fields of V
    unsigned LengthMask = 0;    // 255 >> factor
    unsigned DistanceShift = 0; // 8 - factor
    unsigned DistanceMask = 0;  // 2^factor - 1

    // Decoding
    const std::uint8_t* Rows = nullptr; // FollowerTableSize entries, see ReadFollowerSets
    CodingInfo Coding[256];             // per preceding byte
    unsigned Previous = 0;              // the last decoded byte

    // Escape state between the bytes of a sequence (slow path only)
    Escape State = Escape::None;
    unsigned V = 0;           // the byte after the escape
    unsigned MatchLength = 0; // length field, extension included

    // Output
    unsigned W = 0;             // write position in the history
    std::int32_t Remaining = 0; // bytes still to produce
};

// The next coded byte from bits (at least nine valid) after previous, and
// how many bits it took. An empty set costs a branch, which the bytes before
// it predict well. Otherwise the flag, which follows no pattern, picks
// without a branch: the entries of a row for flag 1 are zero, so the raw
// byte (or zero) is merged into what the row gives, and the width is shifted
// out of the coding word.
inline unsigned DecodeByte(const std::uint8_t* rows, const CodingInfo* coding, unsigned previous,
                           std::uint64_t bits, unsigned& used) {
    const unsigned how = coding[previous];
    if ((how & EmptySet) != 0) {
        used = 8;
        return unsigned(bits) & 0xFF;
    }
    const unsigned flag = unsigned(bits) & 1;
    const unsigned raw = unsigned(bits >> 1) & (0u - flag) & 0xFF;
    used = (how >> (flag * 8)) & 15;
    return rows[previous * FollowerRowSize + (bits & (FollowerRowSize - 1))] | raw;
}

// Stores one output byte; false when the flush of a full history failed.
inline bool PutByte(Unreducer& u, unsigned byte) {
    --u.Remaining;
    return PutWindowByte<HistorySize>(u.W, std::uint8_t(byte));
}

// The distance of a match: the high part from V's bits above the length
// field, the low byte from the distance byte.
inline unsigned MatchDistance(unsigned v, unsigned distanceByte, unsigned distanceShift,
                              unsigned distanceMask) {
    return ((v >> distanceShift) & distanceMask) * 256 + distanceByte + 1;
}

// Copies a match of length + 3 bytes; the whole match counts, even when it
// runs past the declared size.
inline bool PutMatch(const Unreducer& u, unsigned& w, std::int32_t& remaining, unsigned v,
                     unsigned length, unsigned distanceByte) {
    const std::uint32_t n = length + MinimumMatch;
    const unsigned distance = MatchDistance(v, distanceByte, u.DistanceShift, u.DistanceMask);
    remaining -= std::int32_t(n);
    return CopyMatch<HistorySize>(w, w - distance, n);
}

// ---- Fast path: whole escape sequences from word loads -------------------------

// Expands while the chunk holds a word more; answers false when a flush
// failed. Starts and ends with the escape state at None. This is the hot
// loop: it stays in one piece, on local copies of the state. The reader is
// borrowed only while bytes are stored and copied inside the history: a
// full history to write out, or a match that has to be copied in pieces,
// ends the borrow first, so that the reader's state can stay in registers.
bool ExpandFast(BitReader& reader, Unreducer& u) {
    const std::uint8_t* const rows = u.Rows;
    const CodingInfo* const coding = u.Coding;
    const unsigned lengthMask = u.LengthMask;
    const unsigned distanceShift = u.DistanceShift;
    const unsigned distanceMask = u.DistanceMask;
    std::uint8_t* const window = Decoder.Window;
    unsigned w = u.W;
    std::int32_t remaining = u.Remaining;
    unsigned previous = u.Previous;
    bool written = true;
    for (;;) {
        std::uint32_t piecesLength = 0; // a match to copy in pieces
        unsigned piecesSource = 0;
        {
            BitReader in(reader);
            // The next coded byte, and a plain byte stored: true when the
            // history is full.
            const auto next = [&](unsigned after) {
                unsigned used;
                const unsigned x = DecodeByte(rows, coding, after, in.Peek(), used);
                in.Drop(used);
                return x;
            };
            const auto put = [&](unsigned byte) {
                window[w] = std::uint8_t(byte);
                --remaining;
                return ++w == HistorySize;
            };
            while (remaining > 0 && in.BytesLeft() >= 8) {
                // One load covers up to three plain bytes, or two and an
                // escape sequence.
                in.LoadWord();
                unsigned x = previous = next(previous);
                if (x != EscapeByte) {
                    if (put(x) || remaining <= 0) break;
                    x = previous = next(previous);
                    if (x != EscapeByte) {
                        if (put(x) || remaining <= 0) break;
                        x = previous = next(previous);
                        if (x != EscapeByte) {
                            if (put(x)) break;
                            continue;
                        }
                    }
                }
                x = previous = next(EscapeByte);
                if (x == 0) {
                    if (put(EscapeByte)) break;
                    continue;
                }
                const unsigned v = x;
                std::uint32_t length = v & lengthMask;
                if (length == lengthMask) {
                    x = next(x);
                    length += x;
                }
                x = previous = next(x);
                // The whole match counts, even one that runs past the
                // declared size.
                length += MinimumMatch;
                const unsigned distance = MatchDistance(v, x, distanceShift, distanceMask);
                const unsigned source = (w - distance) & (HistorySize - 1);
                remaining -= std::int32_t(length);
                if (!IsOneCopy<HistorySize>(w, source, length)) {
                    piecesLength = length;
                    piecesSource = source;
                    break;
                }
                CopyInOnePiece(window, w, source, length);
                w += length;
            }
        }
        if (piecesLength != 0) {
            written = CopyMatch<HistorySize>(w, piecesSource, piecesLength);
        } else if (w == HistorySize) {
            w = 0;
            written = FlushWindow(HistorySize);
        } else {
            break;
        }
        if (!written) break;
    }
    u.W = w;
    u.Remaining = remaining;
    u.Previous = previous;
    return written;
}

// ---- Slow path: one coded byte through the checked reader ------------------------

// Takes one coded byte and moves the escape state on; false when a flush
// failed.
bool ExpandOneByte(BitReader& in, Unreducer& u) {
    unsigned x;
    const unsigned coding = u.Coding[u.Previous];
    if ((coding & EmptySet) != 0 || in.Take(1) != 0)
        x = in.Take(8);
    else
        x = u.Rows[u.Previous * FollowerRowSize + 2 * in.Take((coding & 15) - 1)];
    u.Previous = x;

    switch (u.State) {
    case Escape::None:
        if (x == EscapeByte) {
            u.State = Escape::Started;
            return true;
        }
        return PutByte(u, x);
    case Escape::Started:
        if (x == 0) {
            u.State = Escape::None;
            return PutByte(u, EscapeByte);
        }
        u.V = x;
        u.MatchLength = x & u.LengthMask;
        u.State = u.MatchLength == u.LengthMask ? Escape::LongLength : Escape::Distance;
        return true;
    case Escape::LongLength:
        u.MatchLength += x;
        u.State = Escape::Distance;
        return true;
    case Escape::Distance:
        u.State = Escape::None;
        return PutMatch(u, u.W, u.Remaining, u.V, u.MatchLength, x);
    }
    return true;
}

} // namespace

// Slot i of a set goes to the entry whose seven bits are flag 0 and index i;
// the entries of longer indexes repeat those of the index bits the set
// uses, so that bits beyond the index do not matter. Entries of flag 1 stay
// zero.
void ReadFollowerSets(BitReader& in, std::uint8_t* rows, std::uint8_t* sizes) {
    for (int set = 255; set >= 0; --set) {
        sizes[set] = std::uint8_t(in.Take(6));
        std::uint8_t* const row = rows + set * FollowerRowSize;
        for (int slot = 0; slot < sizes[set]; ++slot)
            row[2 * slot] = std::uint8_t(in.Take(8));
        if (sizes[set] == 0) continue;
        const unsigned indexMask = (1u << IndexWidth[sizes[set]]) - 1;
        for (unsigned bits = 2; bits < FollowerRowSize; bits += 2)
            row[bits] = row[2 * ((bits >> 1) & indexMask)];
    }
}

int ExpandReduced(int method) {
    if (method < 2 || method > 5) return uzMethodUnsupported;
    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;
    Decoder.InPos = 0;
    Decoder.InLast = -1;

    // Slots at and beyond a set's size read as zeros.
    std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[FollowerTableSize]());
    if (!rows) return uzOutputError; // no room to produce anything
    std::uint8_t sizes[256];

    Unreducer u;
    u.Rows = rows.get();
    const unsigned factor = unsigned(method - 1);
    u.LengthMask = 0xFFu >> factor;
    u.DistanceShift = 8 - factor;
    u.DistanceMask = (1u << factor) - 1;
    u.Remaining = Decoder.UncompressedSize;

    BitReader in;
    ReadFollowerSets(in, rows.get(), sizes);
    for (int set = 0; set < 256; ++set)
        u.Coding[set] = CodingOf(sizes[set]);

    while (u.Remaining > 0 && !Decoder.AbortRequested && !Decoder.InputExhausted) {
        const bool written = u.State == Escape::None && in.BytesLeft() >= 8 ? ExpandFast(in, u)
                                                                            : ExpandOneByte(in, u);
        if (!written) return uzOutputError;
    }

    // Like the other decoders: an abort leaves the rest unwritten, and data
    // that ran out before the declared size are reported as such.
    if (Decoder.AbortRequested) return uzAborted;
    if (!FlushWindow(std::uint16_t(u.W))) return uzOutputError;
    return Decoder.InputExhausted ? uzInputError : uzOk;
}
