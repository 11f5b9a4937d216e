// Unreduce: expands entries of compression methods 2 to 5 (reducing with
// factors 1 to 4): bytes coded through per-byte follower sets, carrying an
// escape-byte scheme of matches in a history of up to 4096 bytes.
//
// Format notes:
// - The 256 follower sets come first, from the set of byte 255 down to that
//   of byte 0: a 6-bit size, then that many 8-bit followers.
// - A byte whose predecessor has a non-empty set costs one flag bit: 1 means
//   eight raw bits follow, 0 an index into the set, as wide as the set needs.
//   The predecessor is the last decoded byte, whatever it meant.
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

// Index bits for a follower set of each size (0..63): the smallest width of
// at least one bit that reaches every slot. Size 0 never uses an index.
constexpr std::uint8_t IndexWidth[FollowerSlots] = {
    8, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};

// The escape states: after a plain byte, after 144, after a length byte
// that still needs its extension, and before the distance byte.
enum class Escape { None, Started, LongLength, Distance };

} // namespace

void ReadFollowerSets(BitReader& in, std::uint16_t (*followers)[FollowerSlots],
                      std::uint8_t* sizes) {
    for (int set = 255; set >= 0; --set) {
        sizes[set] = std::uint8_t(in.Take(6));
        for (int slot = 0; slot < sizes[set]; ++slot)
            followers[set][slot] = std::uint16_t(in.Take(8));
    }
}

// This is the hot loop: it stays in one piece.
int ExpandReduced(int method) {
    if (method < 2 || method > 5) return uzMethodUnsupported;
    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;
    Decoder.InPos = 0;
    Decoder.InLast = -1;

    std::unique_ptr<std::uint16_t[][FollowerSlots]> followers(
        new (std::nothrow) std::uint16_t[256][FollowerSlots]);
    if (!followers) return uzOutputError; // no room to produce anything
    std::memset(followers.get(), 0, sizeof(std::uint16_t) * 256 * FollowerSlots);
    std::uint8_t sizes[256];

    const int factor = method - 1;
    const int lengthMask = 0xFF >> factor;
    const int distanceShift = 8 - factor;
    const int distanceMask = (1 << factor) - 1;

    unsigned w = 0;
    std::int32_t remaining = Decoder.UncompressedSize;
    Escape state = Escape::None;
    int previous = 0;
    int v = 0;
    int matchLength = 0;

    BitReader in;
    ReadFollowerSets(in, followers.get(), sizes);

    std::uint8_t* const window = Decoder.Window;
    while (remaining > 0 && !Decoder.AbortRequested && !Decoder.InputExhausted) {
        int x;
        const int setSize = sizes[previous];
        if (setSize == 0 || in.Take(1) != 0)
            x = int(in.Take(8));
        else
            x = followers[previous][in.Take(IndexWidth[setSize])];

        int literal = -1;
        switch (state) {
        case Escape::None:
            if (x == EscapeByte)
                state = Escape::Started;
            else
                literal = x;
            break;
        case Escape::Started:
            if (x == 0) {
                literal = EscapeByte;
                state = Escape::None;
            } else {
                v = x;
                matchLength = v & lengthMask;
                state = matchLength == lengthMask ? Escape::LongLength : Escape::Distance;
            }
            break;
        case Escape::LongLength:
            matchLength += x;
            state = Escape::Distance;
            break;
        case Escape::Distance: {
            const std::int32_t n = matchLength + MinimumMatch;
            const int distance = ((v >> distanceShift) & distanceMask) * 256 + x + 1;
            remaining -= n;
            if (!CopyMatch<HistorySize>(w, w - unsigned(distance), std::uint32_t(n)))
                return uzOutputError;
            state = Escape::None;
            break;
        }
        }
        previous = x;

        if (literal >= 0) {
            window[w++] = std::uint8_t(literal);
            --remaining;
            if (w == HistorySize) {
                w = 0;
                if (!FlushWindow(HistorySize)) return uzOutputError;
            }
        }
    }

    // Like the other decoders: an abort leaves the rest unwritten, and data
    // that ran out before the declared size are reported as such.
    if (Decoder.AbortRequested) return uzAborted;
    if (!FlushWindow(std::uint16_t(w))) return uzOutputError;
    return Decoder.InputExhausted ? uzInputError : uzOk;
}
