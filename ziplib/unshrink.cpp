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

    std::int16_t PrefixOf(int code) const {
        std::int16_t prefix;
        std::memcpy(&prefix, prefixes_ + 2 * code, 2);
        return prefix;
    }
    void SetPrefix(int code, std::int16_t prefix) const {
        std::memcpy(prefixes_ + 2 * code, &prefix, 2);
    }
    std::uint8_t& SuffixOf(int code) const { return suffixes_[code]; }
    std::uint8_t* Stack() const { return stack_; }

  private:
    std::uint8_t* prefixes_; // entry of code c at 2 c
    std::uint8_t* suffixes_; // entry of code c at c
    std::uint8_t* stack_;    // positions 0..8192
};

// Pushes the string of code onto the stack, last byte first, down to the
// byte that starts it, which it answers (or -1 when the chain of prefixes is
// longer than any consistent table can make, which also stops a circular one).
inline int PushString(const CodeTable& table, int code, std::int16_t& top) {
    std::uint8_t* const stack = table.Stack();
    while (code > ControlCode) {
        if (top == 0) return -1;
        stack[--top] = table.SuffixOf(code);
        code = table.PrefixOf(code);
    }
    return code & 0xFF;
}

// Output waiting in the staging area, and the head of the free-code list.
struct ShrinkState {
    std::int16_t FreeHead = FirstTableCode; // next free code; above 8192 the table is full
    std::int16_t Staged = 0;                // bytes staged in Window[0..766]
};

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
// The stack area, empty between codes, holds one mark per code meanwhile.
void ClearLeafCodes(ShrinkState& state) {
    const CodeTable table(Decoder.Window);
    // Every code starts out as a candidate; free codes go back on the list
    // anyway, so only being some code's prefix keeps a code.
    std::uint8_t* const leaf = table.Stack();
    std::memset(leaf + FirstTableCode, 1, TableCodes);
    // Both passes run without branches on the table's contents, which follow
    // no pattern a processor could predict: a code that is no table code's
    // prefix unmarks the unused mark 0, and every entry is rewritten, with its
    // own value where it stays.
    for (int code = FirstTableCode; code <= LastTableCode; ++code) {
        const int prefix = table.PrefixOf(code);
        const int isTableCode = (ControlCode - prefix) >> 31; // all ones when above 256
        leaf[prefix & isTableCode] = 0;
    }
    int next = LastTableCode + 1;
    for (int code = LastTableCode; code >= FirstTableCode; --code) {
        const int prefix = table.PrefixOf(code);
        const int freed = -int((leaf[code] | std::uint8_t(std::uint32_t(prefix) >> 31)) & 1);
        table.SetPrefix(code, std::int16_t((prefix & ~freed) | (-next & freed)));
        next = (code & freed) | (next & ~freed);
    }
    state.FreeHead = std::int16_t(next);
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
    int width = FirstWidth;

    BitReader in;
    int previousCode = int(in.Take(FirstWidth));
    std::uint8_t firstByte = std::uint8_t(previousCode);
    if (!PutShrunkByte(state, firstByte)) return uzOutputError;

    std::int64_t budget = std::int64_t(size) * 8 - FirstWidth; // bits left for codes
    std::uint8_t* const stack = table.Stack();
    while (!Decoder.AbortRequested && width <= budget) {
        const int code = int(in.Take(unsigned(width)));
        budget -= width;
        if (code == ControlCode) {
            const int subCode = int(in.Take(unsigned(width)));
            budget -= width;
            if (subCode == 1) {
                if (++width > LastWidth) return uzCorrupt;
            } else if (subCode == 2) {
                ClearLeafCodes(state);
            } else {
                return uzCorrupt;
            }
            continue;
        }

        if (code < ControlCode) {
            firstByte = std::uint8_t(code);
            if (!PutShrunkByte(state, firstByte)) return uzOutputError;
        } else {
            std::int16_t top = StackTop;
            int expanded = code;
            if (table.PrefixOf(code) < 0) {
                stack[--top] = firstByte;
                expanded = previousCode;
            }
            const int start = PushString(table, expanded, top);
            if (start < 0) return uzCorrupt;
            firstByte = std::uint8_t(start);
            if (!PutShrunkByte(state, firstByte) ||
                !PutShrunkBytes(state, stack + top, StackTop - top))
                return uzOutputError;
        }

        if (state.FreeHead <= LastTableCode) {
            const int added = state.FreeHead;
            state.FreeHead = std::int16_t(-table.PrefixOf(added));
            table.SetPrefix(added, std::int16_t(previousCode));
            table.SuffixOf(added) = firstByte;
        }
        previousCode = code;
    }

    if (Decoder.AbortRequested) return uzAborted;
    return FlushShrunkBytes(state) ? uzOk : uzOutputError;
}
