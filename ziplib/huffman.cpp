// Builds multi-level decoding tables for canonical prefix codes.
//
// The codes are generated in canonical order (by length, then by symbol) with
// their bits reversed, so that the first code bit is bit 0 and a table can be
// indexed straight from the bit buffer. A table holds 2^j slots; a code of k
// bits that starts in a table consumed w bits earlier fills every slot whose
// low k - w index bits match it. Codes longer than a table's reach continue in
// a sub-table chosen as small as the codes sharing that prefix allow.
//
// Format notes:
// - An incomplete code is filled up with placeholder codes of the longest
//   length; their slots carry Op 99 so that reading one is detected.
// - For a literal/length code (more than 256 symbols) a sub-table never spans
//   the end of the end-of-block code: the code then ends exactly at the last
//   index bit of its table, so a decoder never needs bits beyond the block.
#include "huffman.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Blocks are allocated with a header slot in front; the pointer handed around
// addresses the first real slot.
DecodeEntry* AllocateTable(std::uint32_t slots) {
    auto* block = static_cast<DecodeEntry*>(std::calloc(slots + 1, sizeof(DecodeEntry)));
    if (block == nullptr) return nullptr;
    block[0].Value = static_cast<std::uint16_t>(slots); // 65536 slots wrap to 0; never read back
    block[0].Next = nullptr;
    return block + 1;
}

} // namespace

void FreeDecodeTables(DecodeEntry* table) {
    while (table != nullptr) {
        DecodeEntry* header = table - 1;
        DecodeEntry* next = header->Next;
        std::free(header);
        table = next;
    }
}

int BuildDecodeTables(const std::uint16_t* lengths, std::uint16_t count, std::uint16_t simpleCount,
                      const std::uint16_t* baseValues, const std::uint16_t* extraBits,
                      DecodeEntry** table, std::int32_t* lookupBits) {
    if (count > MaxCodeSymbols) {
        *table = nullptr;
        *lookupBits = 0;
        return 2;
    }
    const int eobLength = count > 256 ? lengths[256] : MaxCodeLength;

    // Codes per length. Wider than 16 bits: the placeholders of an almost
    // empty 16-bit code number up to 65535.
    std::int32_t counts[MaxCodeLength + 2] = {};
    for (int s = 0; s < count; ++s) {
        if (lengths[s] > MaxCodeLength) {
            *table = nullptr;
            *lookupBits = 0;
            return 2;
        }
        ++counts[lengths[s]];
    }
    if (counts[0] == count) {
        *table = nullptr;
        *lookupBits = 0;
        return 0;
    }

    int minLength = 1;
    while (counts[minLength] == 0)
        ++minLength;
    int maxLength = MaxCodeLength;
    while (counts[maxLength] == 0)
        --maxLength;
    if (*lookupBits < minLength) *lookupBits = minLength;
    if (*lookupBits > maxLength) *lookupBits = maxLength;
    const int rootBits = *lookupBits;

    // Check the code and count the placeholders that complete it.
    std::int32_t unused = std::int32_t{1} << minLength;
    for (int length = minLength; length < maxLength; ++length) {
        unused -= counts[length];
        if (unused < 0) return 2; // over-subscribed
        unused *= 2;
    }
    unused -= counts[maxLength];
    if (unused < 0) return 2;
    const int realCodes = count - counts[0];
    counts[maxLength] += unused;

    // Symbols sorted by length, then by symbol number.
    std::uint16_t offsets[MaxCodeLength + 2] = {};
    for (int length = 1; length <= MaxCodeLength; ++length)
        offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts[length]);
    std::uint16_t sorted[MaxCodeSymbols];
    for (int s = 0; s < count; ++s)
        if (lengths[s] != 0) sorted[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);

    // Per level: index width, table, and the code prefix it was opened at.
    // Level -1 (before the first table) has width 0.
    int widths[MaxCodeLength + 1] = {};
    DecodeEntry* tables[MaxCodeLength] = {};
    std::uint32_t prefixes[MaxCodeLength] = {};
    auto widthOf = [&](int level) { return level < 0 ? 0 : widths[level]; };

    DecodeEntry* first = nullptr;
    DecodeEntry* lastAllocated = nullptr;
    DecodeEntry* current = nullptr;
    std::uint32_t slots = 0;
    std::uint32_t code = 0; // bit-reversed
    int level = -1;
    int consumed = 0; // bits taken by the levels above the current table
    int nextSorted = 0;

    for (int k = minLength; k <= maxLength; ++k) {
        for (std::int32_t left = counts[k]; left > 0; --left) {
            while (k > consumed + widthOf(level)) {
                consumed += widthOf(level);
                ++level;

                // Smallest width that the codes sharing this prefix fill.
                const int limit = maxLength - consumed < rootBits ? maxLength - consumed : rootBits;
                int j = k - consumed;
                std::uint32_t needed = std::uint32_t{1} << j;
                if (needed > static_cast<std::uint32_t>(left) + 1) {
                    needed -= static_cast<std::uint32_t>(left) + 1;
                    ++j;
                    for (int longer = k + 1; j < limit; ++longer, ++j) {
                        needed *= 2;
                        if (static_cast<std::uint32_t>(counts[longer]) >= needed) break;
                        needed -= static_cast<std::uint32_t>(counts[longer]);
                    }
                }
                if (consumed + j > eobLength && consumed < eobLength) j = eobLength - consumed;
                if (consumed == 0) j = rootBits;

                slots = std::uint32_t{1} << j;
                widths[level] = j;
                current = AllocateTable(slots);
                if (current == nullptr) {
                    FreeDecodeTables(first);
                    *table = nullptr;
                    return 3;
                }
                if (first == nullptr)
                    first = current;
                else
                    (lastAllocated - 1)->Next = current;
                lastAllocated = current;
                tables[level] = current;

                if (level > 0) {
                    prefixes[level] = code;
                    const int parentWidth = widths[level - 1];
                    const std::uint32_t index =
                        (code & ((std::uint32_t{1} << consumed) - 1)) >> (consumed - parentWidth);
                    if (index >= (std::uint32_t{1} << parentWidth)) {
                        FreeDecodeTables(first);
                        *table = nullptr;
                        return 2;
                    }
                    DecodeEntry& link = tables[level - 1][index];
                    link.Op = static_cast<std::uint8_t>(16 + j);
                    link.Bits = static_cast<std::uint8_t>(parentWidth);
                    link.Value = 0;
                    link.Next = current;
                }
            }

            DecodeEntry slot{};
            slot.Bits = static_cast<std::uint8_t>(k - consumed);
            slot.Next = nullptr;
            if (nextSorted >= realCodes) {
                slot.Op = OpInvalid; // placeholder of an incomplete code
            } else {
                const std::uint16_t symbol = sorted[nextSorted++];
                if (symbol < simpleCount) {
                    slot.Op = symbol < 256 ? OpLiteral : OpEndOfBlock;
                    slot.Value = symbol;
                } else if (baseValues == nullptr || extraBits == nullptr) {
                    FreeDecodeTables(first);
                    *table = nullptr;
                    return 2;
                } else {
                    slot.Op = static_cast<std::uint8_t>(extraBits[symbol - simpleCount] & 0xFF);
                    slot.Value = baseValues[symbol - simpleCount];
                }
            }

            const std::uint32_t step = std::uint32_t{1} << (k - consumed);
            for (std::uint32_t index = code >> consumed; index < slots; index += step)
                current[index] = slot;

            // Next code in bit-reversed counting.
            std::uint32_t bit = std::uint32_t{1} << (k - 1);
            while ((code & bit) != 0) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // Back up over the tables this code finished.
            while ((code & ((std::uint32_t{1} << consumed) - 1)) != prefixes[level]) {
                --level;
                consumed -= widths[level];
                current = tables[level];
                slots = std::uint32_t{1} << widths[level];
            }
        }
    }

    *table = first;
    return unused != 0 && maxLength != 1 ? 1 : 0;
}

// ---- Packing --------------------------------------------------------------------

namespace {

std::uint32_t PackFinalSlot(const DecodeEntry& slot, std::uint32_t codeBits) {
    if (slot.Op == OpInvalid) return PackedNoCode;
    const std::uint32_t value = std::uint32_t{slot.Value} << 16;
    if (slot.Op == OpLiteral) return value | PackedLiteral | codeBits << 8 | codeBits;
    if (slot.Op == OpEndOfBlock) return value | PackedEnd | codeBits << 8 | codeBits;
    return value | codeBits << 8 | (codeBits + slot.Op);
}

inline bool IsLink(const DecodeEntry& slot) {
    return slot.Op > OpLiteral && slot.Op != OpInvalid && slot.Next != nullptr;
}

class Packer {
  public:
    Packer(bool complemented, std::uint32_t* slots) : complemented_(complemented), slots_(slots) {}

    // Slots that `table` (2^bits of them) and every table below it need.
    static std::uint32_t CountSlots(const DecodeEntry* table, unsigned bits) {
        std::uint32_t total = std::uint32_t{1} << bits;
        for (std::uint32_t i = 0; i < (std::uint32_t{1} << bits); ++i)
            if (IsLink(table[i])) total += CountSlots(table[i].Next, table[i].Op - 16u);
        return total;
    }

    // Packs `table` at `at` and the tables below it from `next` on; answers
    // the new end.
    std::uint32_t PackLevel(const DecodeEntry* table, unsigned bits, std::uint32_t at,
                            std::uint32_t next) {
        subTables_.push_back({table, at});
        const std::uint32_t size = std::uint32_t{1} << bits;
        for (std::uint32_t i = 0; i < size; ++i) {
            const DecodeEntry& slot = table[Index(i, bits)];
            if (!IsLink(slot)) {
                slots_[at + i] = PackFinalSlot(slot, slot.Bits);
                continue;
            }
            const unsigned subBits = slot.Op - 16u;
            slots_[at + i] = LinkSlot(next, slot.Bits, subBits);
            next = PackLevel(slot.Next, subBits, next, next + (std::uint32_t{1} << subBits));
        }
        return next;
    }

    // The packed slot for `index`, `available` bits wide, in `table` (bits
    // wide) that lies `consumed` bits deep: a code that ends within the
    // available bits is resolved whole, a longer one links to the packed
    // copy of the table where it goes on.
    std::uint32_t Resolve(const DecodeEntry* table, unsigned bits, std::uint32_t index,
                          unsigned consumed, unsigned available) const {
        const DecodeEntry& slot = table[Index(index & ((1u << bits) - 1), bits)];
        if (!IsLink(slot)) return PackFinalSlot(slot, consumed + slot.Bits);
        const unsigned subBits = slot.Op - 16u;
        if (available - bits >= subBits)
            return Resolve(slot.Next, subBits, index >> bits, consumed + bits, available - bits);
        return LinkSlot(OffsetOf(slot.Next), consumed + bits, subBits);
    }

  private:
    std::uint32_t Index(std::uint32_t i, unsigned bits) const {
        return complemented_ ? ~i & ((1u << bits) - 1) : i;
    }
    static std::uint32_t LinkSlot(std::uint32_t offset, unsigned drop, unsigned subBits) {
        if (offset > 0xFFFF) return PackedNoCode;
        return offset << 16 | PackedLink | subBits << 8 | drop;
    }
    std::uint32_t OffsetOf(const DecodeEntry* table) const {
        for (const auto& known : subTables_)
            if (known.first == table) return known.second;
        return 0x10000; // not reached: every table below the first level is packed
    }

    const bool complemented_;
    std::uint32_t* const slots_;
    std::vector<std::pair<const DecodeEntry*, std::uint32_t>> subTables_;
};

} // namespace

bool PackDecodeTables(const DecodeEntry* table, std::int32_t lookupBits, unsigned firstLevelBits,
                      bool complemented, PackedTable& packed) {
    packed.Slots.reset();
    packed.Bits = 0;
    if (table == nullptr || lookupBits <= 0) return true;
    const unsigned bits = static_cast<unsigned>(lookupBits);
    const unsigned rootBits = firstLevelBits > bits ? firstLevelBits : bits;
    const std::uint32_t rootSize = std::uint32_t{1} << rootBits;
    // The built tables behind the wide first level, then the first level.
    const std::uint32_t total = rootSize + Packer::CountSlots(table, bits);
    packed.Slots.reset(new (std::nothrow) std::uint32_t[total]);
    if (!packed.Slots) return false;
    std::uint32_t* const slots = packed.Slots.get();
    Packer packer(complemented, slots);
    packer.PackLevel(table, bits, rootSize, rootSize + (std::uint32_t{1} << bits));
    // Codes that end within the built first level repeat across the wider
    // one; only links need resolving for each of their indexes.
    const std::uint32_t builtSize = std::uint32_t{1} << bits;
    for (std::uint32_t i = 0; i < rootSize; i += builtSize)
        std::memcpy(slots + i, slots + rootSize, builtSize * sizeof *slots);
    for (std::uint32_t i = 0; i < builtSize; ++i) {
        if (!IsPackedLink(slots[rootSize + i])) continue;
        for (std::uint32_t j = i; j < rootSize; j += builtSize)
            slots[j] = packer.Resolve(table, bits, j, 0, rootBits);
    }
    packed.Bits = rootBits;
    return true;
}
