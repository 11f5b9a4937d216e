// The match copy shared by explode (32768-byte window) and unreduce
// (16384-byte window): the history is the start of Decoder.Window, used as a
// circular buffer, and a full window is written out before it wraps.
//
// Format notes: a match may reach back before the first byte of the entry;
// while the window has not yet wrapped such bytes read as zeros. A source just
// behind the write position overlaps the bytes being written and repeats the
// last (w - d) bytes as a pattern, so it is copied one byte at a time.
#pragma once

#include "unzip.h"

#include <cstdint>
#include <cstring>

// Copies n bytes from history position d to the write position w, advancing
// w. Answers false when flushing a full window failed.
template <std::uint16_t W>
inline bool CopyFromHistory(std::uint16_t& w, std::uint16_t d, std::int32_t n, bool& notWrapped) {
    static_assert((W & (W - 1)) == 0 && W <= WindowSize, "the window is a power of two");
    std::uint8_t* const window = Decoder.Window;
    while (n > 0) {
        d &= W - 1;
        std::int32_t chunk = W - (d > w ? d : w); // neither side runs past the window end
        if (chunk > n) chunk = n;
        n -= chunk;
        std::uint8_t* to = window + w;
        const std::uint8_t* from = window + d;
        const std::int32_t gap = std::int32_t(w) - std::int32_t(d);
        if (notWrapped && d >= w) {
            std::memset(to, 0, std::size_t(chunk));
        } else if (gap <= 0) {
            // A source ahead of the write position never reads what this copy writes.
            std::memmove(to, from, std::size_t(chunk));
        } else if (gap < chunk) {
            if (gap >= 8) {
                // Eight bytes at a time stay clear of their own output.
                std::int32_t i = 0;
                for (; i + 8 <= chunk; i += 8)
                    std::memcpy(to + i, from + i, 8);
                for (; i < chunk; ++i)
                    to[i] = from[i];
            } else {
                for (std::int32_t i = 0; i < chunk; ++i)
                    to[i] = from[i];
            }
        } else {
            std::memcpy(to, from, std::size_t(chunk));
        }
        w = std::uint16_t(w + chunk);
        d = std::uint16_t(d + chunk);
        if (w == W) {
            if (!FlushWindow(W)) return false;
            w = 0;
            notWrapped = false;
        }
    }
    return true;
}
