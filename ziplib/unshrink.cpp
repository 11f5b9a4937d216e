// Unshrink: expands entries of compression method 1 (shrinking), LZW with
// codes of 9 to 13 bits whose table is emptied of its leaves on request
// instead of being reset.
//
// Format notes:
// - Codes 0..255 are bytes, 256 is the control code, 257..8192 name strings.
//   Control 256,1 widens the codes by one bit; 256,2 frees every code that is
//   no other code's prefix. The width never grows by itself.
// - New codes take the lowest free number, so the free codes form one list in
//   ascending order.
// - A code that is not defined yet (the code being defined by this very step,
//   or any other free one) stands for the previous string followed by that
//   string's first byte.
// - There is no end code: the compressed size alone ends the entry.
//
// The table of prefixes is what defines a code's string, but walking it
// costs one dependent load per byte. Every string that a code stands for has
// also been written out already: a new code is the previous string and the
// first byte of the current one, which follow each other in the output. So
// each code also records where its string was last written and how long it
// is, and is expanded as a copy from the history in Window, which is used as
// a circular buffer like the other decoders' windows. The record is kept
// only while it matches the table: a code defined from a previous string
// that the table does not give back (a free code, or one whose own record was
// not kept) has none, and such codes are walked as the table says, damaged
// chains included. A kept record stays true: a clear never frees a defined
// code that another defined code has as its prefix, so the codes a record was
// built from stay as they were while it is defined, and a freed code gets a
// new record when it is defined again. A string written too long ago is
// walked only until a prefix whose copy is still in the history. The tables
// no longer fit in Window beside the history, so they take one allocation
// of a fixed size per entry.
#include "bits.h"
#include "decoders.h"
#include "unzip.h"
#include "windowcopy.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int ControlCode = 256;
constexpr int FirstTableCode = 257;
constexpr int LastTableCode = 8192;
constexpr int FirstWidth = 9;
constexpr int LastWidth = 13;

// Room for one string on the stack: a consistent table never makes a string
// longer than its 7936 codes and a byte, and one more for an undefined code;
// a chain longer than the stack runs in a circle.
constexpr int StackSize = 8193;

// One table code. A free code's prefix holds the negated number of the next
// free code.
struct CodeEntry {
    std::uint32_t Position; // output position where the string was last written
    std::uint16_t Length;   // its length; 0 when the position is not kept
    std::int16_t Prefix;    // code of the string without its last byte
};

// The code table and the stack, allocated once per entry; indexed by code
// number, so the entries below 257 are unused.
struct ShrinkTables {
    CodeEntry Codes[LastTableCode + 1];
    std::uint8_t Suffix[LastTableCode + 1]; // last byte of each code's string
    std::uint8_t Stack[StackSize];          // one string being walked, filled from the top
};

// The output side: every byte goes to Window, which is written out whenever
// it fills and is the history that codes are copied from.
struct ShrinkOutput {
    std::uint32_t Total = 0; // bytes written so far, modulo 2^32
    unsigned Pos = 0;        // next write position in Window
};

// Whether the string written distance bytes back is still whole in the
// history. Positions count modulo 2^32, which an entry never reaches: the
// driver stops it at its declared size, below 2 GB.
inline bool InHistory(std::uint32_t distance) {
    return distance <= WindowSize;
}

bool PutBytes(ShrinkOutput& out, const std::uint8_t* bytes, unsigned count) {
    out.Total += count;
    while (count > 0) {
        unsigned piece = WindowSize - out.Pos;
        if (piece > count) piece = count;
        std::memcpy(Decoder.Window + out.Pos, bytes, piece);
        bytes += piece;
        count -= piece;
        out.Pos += piece;
        if (out.Pos == WindowSize) {
            out.Pos = 0;
            if (!FlushWindow(WindowSize)) return false;
        }
    }
    return true;
}

// Copies length bytes written distance bytes back (at most WindowSize).
inline bool CopyFromHistory(ShrinkOutput& out, std::uint32_t distance, unsigned length) {
    out.Total += length;
    return CopyMatch<WindowSize>(out.Pos, out.Pos - distance, length);
}

// Frees every defined code that is no code's prefix and links all free
// codes again in ascending order; answers the new head of the free list.
// The whole table is examined, not only the codes below the head: after an
// earlier clear, codes above the head may be defined, and they both count as
// prefixes and may be leaves themselves. The stack, empty between codes,
// holds one mark per code meanwhile.
int ClearLeafCodes(ShrinkTables& tables) {
    CodeEntry* const codes = tables.Codes;
    // Every code starts out as a candidate; free codes go back on the list
    // anyway, so only being some code's prefix keeps a code.
    std::uint8_t* const leaf = tables.Stack;
    std::memset(leaf + FirstTableCode, 1, LastTableCode - FirstTableCode + 1);
    // Both passes run without branches on the table's contents, which follow
    // no pattern a processor could predict: a code that is no table code's
    // prefix unmarks the unused mark 0, and every entry is rewritten, with its
    // own value where it stays.
    for (int code = FirstTableCode; code <= LastTableCode; ++code) {
        const int prefix = codes[code].Prefix;
        const int isTableCode = (ControlCode - prefix) >> 31; // all ones when above 256
        leaf[prefix & isTableCode] = 0;
    }
    int next = LastTableCode + 1;
    for (int code = LastTableCode; code >= FirstTableCode; --code) {
        const int prefix = codes[code].Prefix;
        const int freed = -int((leaf[code] | std::uint8_t(std::uint32_t(prefix) >> 31)) & 1);
        codes[code].Prefix = std::int16_t((prefix & ~freed) | (-next & freed));
        next = (code & freed) | (next & ~freed);
    }
    return next;
}

// Walks code's chain of prefixes as the table gives it, onto the stack back
// to front, after the bytes already stacked below top; the byte at its root
// goes on too. Answers the new top, or null when the chain is longer than
// the stack (which also stops a circular one).
std::uint8_t* StackChain(ShrinkTables& tables, int code, std::uint8_t* top) {
    while (code > ControlCode) {
        if (top == tables.Stack + 1) return nullptr; // the root byte needs a place
        *--top = tables.Suffix[code];
        code = tables.Codes[code].Prefix;
    }
    *--top = std::uint8_t(code);
    return top;
}

// Writes a code whose record is kept but was written too long ago: its chain
// is walked down to the first prefix still in the history (or to its byte),
// which is copied, followed by the stacked bytes. Answers false when a flush
// failed.
bool PutWalkedString(ShrinkTables& tables, ShrinkOutput& out, int code) {
    std::uint8_t* const end = tables.Stack + StackSize;
    std::uint8_t* top = end;
    // A kept record's chain consists of kept records, each shorter than the
    // last, so the stack cannot overflow.
    while (code > ControlCode) {
        const CodeEntry& entry = tables.Codes[code];
        const std::uint32_t distance = out.Total - entry.Position;
        if (InHistory(distance)) {
            if (!CopyFromHistory(out, distance, entry.Length)) return false;
            break;
        }
        *--top = tables.Suffix[code];
        code = entry.Prefix;
    }
    if (code <= ControlCode) *--top = std::uint8_t(code);
    return PutBytes(out, top, unsigned(end - top));
}

} // namespace

// This is the hot loop: it stays in one piece.
int ExpandShrunk() {
    Decoder.InPos = 0;
    Decoder.InLast = -1;
    Decoder.WinPos = 0;
    Decoder.BitBuf = 0;
    Decoder.BitCount = 0;

    // Shrunk data have no end code, so without a known compressed size the
    // end of the entry cannot be found: the reader would run on into the
    // descriptor and the next headers.
    const std::int32_t size = Decoder.CompressedSize;
    if (size == DeferredSizeMarker || size == INT32_MAX || size < 0) return uzMethodUnsupported;
    // Data too short for even the first code: an empty entry is empty, any
    // other is damaged. Reading on would invent a byte from the next record.
    if (size < 2) return size == 0 && Decoder.UncompressedSize == 0 ? uzOk : uzCorrupt;

    // Zero-filled: the suffix of a code never defined reads as 0.
    std::unique_ptr<ShrinkTables> owned(new (std::nothrow) ShrinkTables());
    if (!owned) return uzOutputError; // no room to produce anything
    ShrinkTables& tables = *owned;
    CodeEntry* const codes = tables.Codes;
    std::uint8_t* const suffix = tables.Suffix;
    for (int code = FirstTableCode; code <= LastTableCode; ++code)
        codes[code] = CodeEntry{0, 0, std::int16_t(-(code + 1))};
    int freeHead = FirstTableCode; // above 8192 the table is full
    int width = FirstWidth;
    std::uint8_t* const window = Decoder.Window;
    ShrinkOutput out;

    BitReader in;
    int previousCode = int(in.Take(FirstWidth));
    // The previous string: where it was written, how long it is, its first
    // byte.
    std::uint32_t previousPosition = 0;
    unsigned previousLength = 1;
    std::uint8_t firstByte = std::uint8_t(previousCode);
    window[out.Pos++] = firstByte;
    out.Total = 1;

    std::int64_t budget = std::int64_t(size) * 8 - FirstWidth; // bits left for codes
    while (!Decoder.AbortRequested && width <= budget) {
        const int code = int(in.Take(unsigned(width)));
        budget -= width;
        if (code == ControlCode) {
            const int subCode = int(in.Take(unsigned(width)));
            budget -= width;
            if (subCode == 1) {
                if (++width > LastWidth) return uzCorrupt;
            } else if (subCode == 2) {
                freeHead = ClearLeafCodes(tables);
            } else {
                return uzCorrupt;
            }
            continue;
        }

        // The previous string is what the table says the previous code is:
        // a byte, or a defined code with a kept record.
        const bool previousKept = previousCode <= ControlCode || (codes[previousCode].Prefix >= 0 &&
                                                                  codes[previousCode].Length != 0);
        const std::uint32_t position = out.Total;
        bool written = true;
        if (code < ControlCode) {
            firstByte = std::uint8_t(code);
            window[out.Pos++] = firstByte;
            ++out.Total;
            if (out.Pos == WindowSize) {
                out.Pos = 0;
                written = FlushWindow(WindowSize);
            }
        } else {
            CodeEntry& entry = codes[code];
            const bool defined = entry.Prefix >= 0;
            if (defined && entry.Length != 0) {
                const std::uint32_t distance = position - entry.Position;
                written = InHistory(distance) ? CopyFromHistory(out, distance, entry.Length)
                                              : PutWalkedString(tables, out, code);
                entry.Position = position;
            } else if (!defined && previousKept) {
                // The previous string and its first byte: the copy overlaps
                // by one byte.
                written = CopyFromHistory(out, position - previousPosition, previousLength + 1);
            } else {
                std::uint8_t* const end = tables.Stack + StackSize;
                std::uint8_t* top = end;
                int walked = code;
                if (!defined) {
                    *--top = firstByte;
                    walked = previousCode;
                }
                top = StackChain(tables, walked, top);
                if (top == nullptr) return uzCorrupt;
                written = PutBytes(out, top, unsigned(end - top));
            }
            firstByte = window[position & (WindowSize - 1)];
        }
        if (!written) return uzOutputError;

        if (freeHead <= LastTableCode) {
            const int added = freeHead;
            freeHead = -codes[added].Prefix;
            codes[added].Prefix = std::int16_t(previousCode);
            codes[added].Position = previousPosition;
            codes[added].Length = std::uint16_t(previousKept ? previousLength + 1 : 0);
            suffix[added] = firstByte;
        }
        previousCode = code;
        previousPosition = position;
        previousLength = out.Total - position;
    }

    if (Decoder.AbortRequested) return uzAborted;
    return FlushWindow(std::uint16_t(out.Pos)) ? uzOk : uzOutputError;
}
