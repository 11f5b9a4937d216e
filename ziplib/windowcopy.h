// The window copy rule of every decoder with matches (inflate and explode
// with the 32768-byte window, unreduce with its first 16384 bytes): the
// history is the start of Decoder.Window, used as a circular buffer, and a
// full window is written out before the write position wraps.
//
// Format notes:
// - A match may reach back before the first byte of the entry. Window is
//   zero-filled for every entry and nothing lies at or behind the write
//   position before the first wrap, so such bytes read as zeros.
// - A source just behind the write position overlaps the bytes being written
//   and repeats the last (pos - source) bytes as a pattern: the copy goes in
//   ascending order, as if byte by byte.
// - A source at the write position itself (distance = window size) leaves
//   every byte as it is.
#pragma once

#include "unzip.h"

#include <cstdint>
#include <cstring>

namespace windowcopy {

inline void Copy8(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t word[8];
    std::memcpy(word, from, 8);
    std::memcpy(to, word, 8);
}

inline void Copy4(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t word[4];
    std::memcpy(word, from, 4);
    std::memcpy(to, word, 4);
}

} // namespace windowcopy

// Copies length bytes from window[source] to window[pos] in ascending order,
// as if byte by byte; both ranges lie inside the window. The hot loops call
// this directly for matches that neither wrap nor fill the window, so it
// makes no library calls: a call in a decoding loop costs more than the
// copy, as every value the loop keeps in a register must then survive it.
inline void CopyInWindow(std::uint8_t* window, unsigned pos, unsigned source, unsigned length) {
    using windowcopy::Copy4;
    using windowcopy::Copy8;
    std::uint8_t* to = window + pos;
    const std::uint8_t* from = window + source;
    const int gap = static_cast<int>(pos) - static_cast<int>(source);
    if (gap >= 8 || gap <= -8) {
        // Words never read a byte this copy wrote less than 8 bytes ago, nor
        // one it has still to write. The last word is taken flush with the
        // end: it rewrites bytes with the values they already got and never
        // touches a byte beyond the match, which is still history.
        if (length >= 8) {
            const unsigned last = length - 8;
            for (unsigned i = 0; i < last; i += 8)
                Copy8(to + i, from + i);
            Copy8(to + last, from + last);
        } else if (length >= 4) {
            Copy4(to, from);
            Copy4(to + length - 4, from + length - 4);
        } else {
            for (unsigned i = 0; i < length; ++i)
                to[i] = from[i];
        }
        return;
    }
    if (gap >= 4) {
        // A short pattern: each word repeats whole periods of it.
        while (length >= 4) {
            Copy4(to, from);
            to += 4;
            from += 4;
            length -= 4;
        }
    } else if (gap == 1 && length >= 8) {
        // A run of one byte.
        const std::uint64_t run = *from * std::uint64_t{0x0101010101010101};
        std::uint8_t word[8];
        std::memcpy(word, &run, 8);
        while (length >= 8) {
            std::memcpy(to, word, 8);
            to += 8;
            length -= 8;
        }
        from = to - 1;
    }
    // The rest byte by byte: a pattern of 2 or 3, a source just ahead (read
    // before it is written), or no move at all.
    for (unsigned i = 0; i < length; ++i)
        to[i] = from[i];
}

// Matches up to this long that do not overlap their own output by less than
// a word are copied without a branch.
constexpr unsigned ShortMatch = 16;

// CopyInWindow for a match of at most ShortMatch bytes whose source and
// destination are 8 or more bytes apart, with ShortMatch bytes of window
// behind both pos + length and source: two words are copied whatever the
// length, and the bytes they write beyond the match, which are still history,
// are put back.
inline void CopyShortInWindow(std::uint8_t* window, unsigned pos, unsigned source,
                              unsigned length) {
    std::uint8_t* to = window + pos;
    const std::uint8_t* from = window + source;
    std::uint8_t beyond[ShortMatch];
    std::memcpy(beyond, to + length, ShortMatch);
    windowcopy::Copy8(to, from);
    windowcopy::Copy8(to + 8, from + 8);
    std::memcpy(to + length, beyond, ShortMatch);
}

// Stores one byte at the write position of the W-byte history and writes the
// window out when that fills it. False when that write failed.
template <unsigned W> inline bool PutWindowByte(unsigned& pos, std::uint8_t byte) {
    Decoder.Window[pos++] = byte;
    if (pos != W) return true;
    pos = 0;
    return FlushWindow(static_cast<std::uint16_t>(W));
}

// Copies a match of length bytes from history position source (taken modulo
// W) to the write position pos, in pieces that stop at the window's end, and
// writes the window out whenever pos reaches W. False when that write failed.
template <unsigned W> bool CopyMatchInPieces(unsigned& pos, unsigned source, std::uint32_t length) {
    static_assert((W & (W - 1)) == 0 && W <= WindowSize, "the window is a power of two");
    while (length > 0) {
        source &= W - 1;
        std::uint32_t piece = W - (source > pos ? source : pos);
        if (piece > length) piece = length;
        CopyInWindow(Decoder.Window, pos, source, piece);
        pos += piece;
        source += piece;
        length -= piece;
        if (pos == W) {
            pos = 0;
            if (!FlushWindow(static_cast<std::uint16_t>(W))) return false;
        }
    }
    return true;
}

// True when a match of length bytes from source (inside the W-byte window)
// to pos is one copy: it neither wraps nor comes near the window's end.
template <unsigned W> inline bool IsOneCopy(unsigned pos, unsigned source, std::uint32_t length) {
    return pos + length + ShortMatch <= W && source + length + ShortMatch <= W;
}

// Copies a match for which IsOneCopy holds.
inline void CopyInOnePiece(std::uint8_t* window, unsigned pos, unsigned source, unsigned length) {
    const int gap = static_cast<int>(pos) - static_cast<int>(source);
    if (length <= ShortMatch && (gap >= 8 || gap <= -8))
        CopyShortInWindow(window, pos, source, length);
    else
        CopyInWindow(window, pos, source, length);
}

// The same as CopyMatchInPieces, with the common case in line: a match that
// neither wraps nor comes near the window's end is one copy.
template <unsigned W> inline bool CopyMatch(unsigned& pos, unsigned source, std::uint32_t length) {
    source &= W - 1;
    if (!IsOneCopy<W>(pos, source, length)) return CopyMatchInPieces<W>(pos, source, length);
    CopyInOnePiece(Decoder.Window, pos, source, length);
    pos += length;
    return true;
}
