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
// Every table lives inside Decoder.Window, so unshrink allocates nothing:
//   0..766        staging of expanded bytes until FlushWindow
//   767..16638    prefix of each code 257..8192 (signed 16 bits, unaligned);
//                 a free code holds the negated number of the next free code
//   16639..24574  last byte of each code's string
//   24575..32767  stack of one string being expanded, filled from the top
#include "bits.h"
#include "decoders.h"
#include "legacy.h"
#include "unzip.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int ControlCode = 256;
constexpr int FirstTableCode = 257;
constexpr int LastTableCode = 8192;
constexpr int TableCodes = LastTableCode - FirstTableCode + 1; // 7936
constexpr int FirstWidth = 9;
constexpr int LastWidth = 13;

constexpr int StagingSize = 767;
constexpr int PrefixArea = StagingSize;
constexpr int SuffixArea = PrefixArea + 2 * TableCodes;
constexpr int StackArea = SuffixArea + TableCodes;
constexpr int StackTop = 8192; // empty stack; one string never needs more room
static_assert(StackArea + StackTop + 1 == WindowSize, "the four areas fill the window");

// The three table areas of the window, located once per call: the window
// pointer is not read again for every byte stored.
class CodeTable {
  public:
    explicit CodeTable(std::uint8_t* window)
        : prefixes_(window + PrefixArea - 2 * FirstTableCode),
          suffixes_(window + SuffixArea - FirstTableCode), stack_(window + StackArea) {}

    // Codes index as full-width numbers: the prefix chain is walked one
    // dependent load after another, and a widening per step lengthens it.
    std::int16_t PrefixOf(std::ptrdiff_t code) const {
        std::int16_t prefix;
        std::memcpy(&prefix, prefixes_ + 2 * code, 2);
        return prefix;
    }
    void SetPrefix(int code, std::int16_t prefix) const {
        std::memcpy(prefixes_ + 2 * code, &prefix, 2);
    }
    std::uint8_t& SuffixOf(std::ptrdiff_t code) const { return suffixes_[code]; }
    std::uint8_t* Stack() const { return stack_; }

  private:
    std::uint8_t* prefixes_; // entry of code c at 2 c
    std::uint8_t* suffixes_; // entry of code c at c
    std::uint8_t* stack_;    // positions 0..8192
};

// The stack holds one string at a time, from `top` up to its end; the start
// byte is pushed too, so that the whole string is copied out in one piece.
constexpr int StackEnd = StackTop + 1;
// Strings of up to this many bytes are copied out as one word.
constexpr int WordBytes = 8;

// Pushes the string of code onto the stack, last byte first, down to the
// byte that starts it, and answers the new top (or -1 when the chain of
// prefixes is longer than any consistent table can make, which also stops a
// circular one). A string takes at most StackTop bytes besides its start.
// The string's first eight bytes also collect in `head`, in the order they
// are stored: a word read back from bytes just stored one by one waits until
// they are all written.
inline int PushString(const CodeTable& table, std::ptrdiff_t code, int top, std::uint64_t& head) {
    std::uint8_t* const stack = table.Stack();
    while (code > ControlCode) {
        if (top == StackEnd - StackTop) return -1;
        const std::uint8_t byte = table.SuffixOf(code);
        stack[--top] = byte;
        head = head << 8 | byte;
        code = table.PrefixOf(code);
    }
    stack[--top] = std::uint8_t(code);
    head = head << 8 | std::uint8_t(code);
    return top;
}

// Pushes the string that code stands for: its own, or for a code not yet
// defined the previous string followed by that string's first byte.
inline int PushCode(const CodeTable& table, int code, int previousCode, std::uint8_t firstByte,
                    std::uint64_t& head) {
    head = 0;
    if (table.PrefixOf(code) >= 0) return PushString(table, code, StackEnd, head);
    table.Stack()[StackEnd - 1] = firstByte;
    head = firstByte;
    return PushString(table, previousCode, StackEnd - 1, head);
}

// Output waiting in the staging area, and the head of the free-code list.
struct ShrinkState {
    std::int16_t FreeHead = FirstTableCode; // next free code; above 8192 the table is full
    std::int16_t Staged = 0;                // bytes staged in Window[0..766]
};

// Defines the lowest free code, if any is left, as previous string + byte.
inline void AddCode(const CodeTable& table, ShrinkState& state, int previousCode,
                    std::uint8_t firstByte) {
    if (state.FreeHead > LastTableCode) return;
    const int added = state.FreeHead;
    state.FreeHead = std::int16_t(-table.PrefixOf(added));
    table.SetPrefix(added, std::int16_t(previousCode));
    table.SuffixOf(added) = firstByte;
}

bool PutShrunkByte(ShrinkState& state, std::uint8_t byte) {
    Decoder.Window[state.Staged++] = byte;
    if (state.Staged < StagingSize) return true;
    state.Staged = 0;
    return FlushWindow(StagingSize);
}

// Stages a run of bytes, flushing each time the area fills.
bool PutShrunkBytes(ShrinkState& state, const std::uint8_t* bytes, int count) {
    while (count > 0) {
        int chunk = StagingSize - state.Staged;
        if (chunk > count) chunk = count;
        std::memcpy(Decoder.Window + state.Staged, bytes, std::size_t(chunk));
        bytes += chunk;
        count -= chunk;
        state.Staged = std::int16_t(state.Staged + chunk);
        if (state.Staged == StagingSize) {
            state.Staged = 0;
            if (!FlushWindow(StagingSize)) return false;
        }
    }
    return true;
}

bool FlushShrunkBytes(ShrinkState& state) {
    const std::uint16_t staged = std::uint16_t(state.Staged);
    state.Staged = 0;
    return FlushWindow(staged);
}

// Frees every defined code that is no code's prefix and links all free
// codes again in ascending order. The whole table is examined, not only
// the codes below the head: after an earlier clear, codes above the head may
// be defined, and they both count as prefixes and may be leaves themselves.
// The stack area, empty between codes, holds one flag per code meanwhile.
// Answers the new head of the free list.
int ClearLeafCodes() noexcept {
    const CodeTable table(Decoder.Window);
    // Every code starts out as a candidate; free codes go back on the list
    // anyway, so only being some code's prefix keeps a code.
    std::uint8_t* const freed = table.Stack();
    std::memset(freed + FirstTableCode, 1, TableCodes);
    // The table's contents follow no pattern a processor could predict, so
    // the marking runs without branches: a prefix that is a byte unmarks
    // one of the unused flags 0..256, and a free code unmarks flag 0.
    for (int code = FirstTableCode; code <= LastTableCode; ++code) {
        const int prefix = table.PrefixOf(code);
        freed[std::size_t(prefix < 0 ? 0 : prefix)] = 0;
    }
    for (int code = FirstTableCode; code <= LastTableCode; ++code)
        freed[code] |= std::uint8_t(std::uint16_t(table.PrefixOf(code)) >> 15);

    // The list is linked from the flags gathered 64 codes to a word: only
    // the freed codes are written, and a branch is taken once per word, not
    // once per code.
    static_assert(TableCodes % 64 == 0, "the codes fill whole words of flags");
    int head = LastTableCode + 1;
    int last = 0; // the freed code linked last, none yet
    for (int base = FirstTableCode; base <= LastTableCode; base += 64) {
        std::uint64_t flags = 0;
        for (int i = 0; i < 64; i += 8) // eight 0/1 bytes into eight bits
            flags |= (Read64(freed + base + i) * 0x0102040810204080) >> 56 << i;
        for (; flags != 0; flags &= flags - 1) {
            const int code = base + int(CountTrailingZeros(flags));
            if (last != 0)
                table.SetPrefix(last, std::int16_t(-code));
            else
                head = code;
            last = code;
        }
    }
    if (last != 0) table.SetPrefix(last, std::int16_t(-(LastTableCode + 1)));
    return head;
}

// Carries out the sub-code that follows the control code: 1 widens the codes,
// 2 frees the leaves. False for any other sub-code, or a widening past 13 bits.
inline bool ObeyControl(int subCode, int& width, ShrinkState& state) {
    if (subCode == 1 && width < LastWidth) {
        ++width;
    } else if (subCode == 2) {
        state.FreeHead = std::int16_t(ClearLeafCodes());
    } else {
        return false;
    }
    return true;
}

// ---- The decoding loops ---------------------------------------------------------

// Where decoding stands between codes, handed between the two loops.
struct ShrinkCursor {
    int PreviousCode;       // the code before the next one
    std::uint8_t FirstByte; // the first byte of that code's string
    int Width;              // bits per code, 9..13
    std::int64_t Budget;    // bits of the entry left for codes
    int Pending = StackEnd; // top of a string on the stack not staged yet
};

// The fast loop runs while one word load covers a code and its sub-code
// (2 x 13 bits of the 56 that LoadWord guarantees) and the entry has room
// for both, so no code is checked against the chunk's end or the budget.
constexpr unsigned FastInputBytes = 8;
constexpr int FastBudget = 2 * LastWidth;

bool FastLoopCanRun(const BitReader& in, const ShrinkCursor& cursor) {
    return in.BytesLeft() >= FastInputBytes && cursor.Budget >= FastBudget;
}

// The hot loop, long on purpose: decodes codes while the input allows (see
// FastLoopCanRun) and the next string fits into the staging area. It calls
// nothing that reads input or writes output, so the borrowed reader and the
// cursor may stay in registers. A string that does not fit is left on the stack
// (cursor.Pending) with its code already added, for the caller to stage
// across a flush; a full staging area is likewise the caller's to flush.
// Answers uzOk, or uzCorrupt for a control sequence or prefix chain that no
// shrinking compressor makes.
int ExpandFast(BitReader& reader, ShrinkState& shared, ShrinkCursor& cursor) {
    BitReader in(reader);
    const CodeTable table(Decoder.Window);
    std::uint8_t* const staging = Decoder.Window;
    std::uint8_t* const stack = table.Stack();
    ShrinkState state = shared;
    int staged = state.Staged;
    int previousCode = cursor.PreviousCode;
    std::uint8_t firstByte = cursor.FirstByte;
    int width = cursor.Width;
    std::uint64_t mask = LowBits(unsigned(width));
    std::int64_t budget = cursor.Budget;
    int pending = StackEnd;
    int result = uzOk;

    while (in.BytesLeft() >= FastInputBytes && budget >= FastBudget && staged < StagingSize) {
        in.LoadWord();
        const int code = int(in.Peek() & mask);
        in.Drop(unsigned(width));
        budget -= width;
        if (code == ControlCode) {
            const int subCode = int(in.Peek() & mask);
            in.Drop(unsigned(width));
            budget -= width;
            if (!ObeyControl(subCode, width, state)) {
                result = uzCorrupt;
                break;
            }
            mask = LowBits(unsigned(width));
            continue;
        }

        if (code < ControlCode) {
            firstByte = std::uint8_t(code);
            staging[staged++] = firstByte;
        } else {
            std::uint64_t head;
            const int top = PushCode(table, code, previousCode, firstByte, head);
            if (top < 0) {
                result = uzCorrupt;
                break;
            }
            firstByte = std::uint8_t(head);
            const int count = StackEnd - top;
            // Word stores, never past the staging area's end: a short string
            // is its head; a longer one continues in words from the stack,
            // its last word the stack's last (over bytes already right).
            if (count <= WordBytes && staged <= StagingSize - WordBytes) {
                Write64(staging + staged, head);
                staged += count;
            } else if (count > WordBytes && count <= StagingSize - staged) {
                std::uint8_t* const to = staging + staged;
                Write64(to, head);
                for (int i = WordBytes; i < count - WordBytes; i += WordBytes)
                    Write64(to + i, Read64(stack + top + i));
                Write64(to + count - WordBytes, Read64(stack + StackEnd - WordBytes));
                staged += count;
            } else {
                pending = top;
            }
        }
        AddCode(table, state, previousCode, firstByte);
        previousCode = code;
        if (pending != StackEnd) break;
    }

    state.Staged = std::int16_t(staged);
    shared = state;
    cursor.PreviousCode = previousCode;
    cursor.FirstByte = firstByte;
    cursor.Width = width;
    cursor.Budget = budget;
    cursor.Pending = pending;
    return result;
}

// One code through the checked reader, which fetches input as it runs out:
// the way near a chunk's end and the entry's. Answers uzOk, uzCorrupt or
// uzOutputError.
int ExpandOneCode(BitReader& in, ShrinkState& state, ShrinkCursor& cursor) {
    const CodeTable table(Decoder.Window);
    const int width = cursor.Width;
    const int code = int(in.Take(unsigned(width)));
    cursor.Budget -= width;
    if (code == ControlCode) {
        const int subCode = int(in.Take(unsigned(width)));
        cursor.Budget -= width;
        return ObeyControl(subCode, cursor.Width, state) ? uzOk : uzCorrupt;
    }

    if (code < ControlCode) {
        cursor.FirstByte = std::uint8_t(code);
        if (!PutShrunkByte(state, cursor.FirstByte)) return uzOutputError;
    } else {
        std::uint64_t head;
        const int top = PushCode(table, code, cursor.PreviousCode, cursor.FirstByte, head);
        if (top < 0) return uzCorrupt;
        cursor.FirstByte = std::uint8_t(head);
        if (!PutShrunkBytes(state, table.Stack() + top, StackEnd - top)) return uzOutputError;
    }
    AddCode(table, state, cursor.PreviousCode, cursor.FirstByte);
    cursor.PreviousCode = code;
    return uzOk;
}

// Stages what the fast loop left over: a string that did not fit, or a full
// staging area.
bool StageLeftover(ShrinkState& state, ShrinkCursor& cursor) {
    if (cursor.Pending != StackEnd) {
        const int top = cursor.Pending;
        cursor.Pending = StackEnd;
        return PutShrunkBytes(state, CodeTable(Decoder.Window).Stack() + top, StackEnd - top);
    }
    if (state.Staged < StagingSize) return true;
    return FlushShrunkBytes(state);
}

} // namespace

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

    std::memset(Decoder.Window, 0, WindowSize);
    const CodeTable table(Decoder.Window);
    for (int code = FirstTableCode; code <= LastTableCode; ++code)
        table.SetPrefix(code, std::int16_t(-(code + 1)));
    ShrinkState state;

    BitReader in;
    ShrinkCursor cursor;
    cursor.PreviousCode = int(in.Take(FirstWidth));
    cursor.FirstByte = std::uint8_t(cursor.PreviousCode);
    cursor.Width = FirstWidth;
    cursor.Budget = std::int64_t(size) * 8 - FirstWidth;
    if (!PutShrunkByte(state, cursor.FirstByte)) return uzOutputError;

    while (!Decoder.AbortRequested && cursor.Width <= cursor.Budget) {
        int result;
        if (FastLoopCanRun(in, cursor)) {
            result = ExpandFast(in, state, cursor);
            if (result == uzOk && !StageLeftover(state, cursor)) result = uzOutputError;
        } else {
            result = ExpandOneCode(in, state, cursor);
        }
        if (result != uzOk) return result;
    }

    if (Decoder.AbortRequested) return uzAborted;
    return FlushShrunkBytes(state) ? uzOk : uzOutputError;
}
