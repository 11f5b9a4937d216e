// Multi-level lookup tables for canonical prefix codes, used by inflate and
// explode.
//
// A code is read least significant bit first, so a table is indexed with the
// next input bits exactly as they sit at the bottom of the bit buffer. The
// first-level table is indexed with `lookupBits` bits; a code that is longer
// continues through link slots into sub-tables. Decoding, as every caller does
// it:
//
//   slot = table[bits & BitMask[lookupBits]]
//   while slot.Op > 16:           // a link, or 99: no code here (caller's error)
//       drop slot.Bits; slot = slot.Next[bits & BitMask[slot.Op - 16]]
//   drop slot.Bits                // slot.Op and slot.Value say what was read
#pragma once

#include "bits.h"

#include <cstdint>
#include <memory>

// One slot of a table. Every table is preceded by a header slot whose Value is
// the table's slot count and whose Next is the table allocated after it in the
// same build, so that one build's tables form a chain for FreeDecodeTables.
struct DecodeEntry {
    std::uint8_t Op;     // 0..14 extra bits, 15 symbol >= 256, 16 literal, 17..31 link, 99 none
    std::uint8_t Bits;   // bits this slot accounts for
    std::uint16_t Value; // symbol or base value
    DecodeEntry* Next;   // sub-table of a link
};

constexpr std::uint8_t OpEndOfBlock = 15;
constexpr std::uint8_t OpLiteral = 16;
constexpr std::uint8_t OpInvalid = 99;

// Largest number of symbols one build handles, and the longest code.
constexpr int MaxCodeSymbols = 288;
constexpr int MaxCodeLength = 16;

// Builds the tables of the canonical code whose lengths are given, one per
// symbol (0 = no code). Symbols below simpleCount decode to themselves; symbol
// simpleCount + k decodes to baseValues[k] with the low byte of extraBits[k]
// as its Op. All inputs are considered untrusted. lookupBits is the wanted
// first-level width in, the width used out (raised to the shortest code,
// lowered to the longest).
//
// Results: 0 complete (also: no code at all, then *table is null; and an
// incomplete code whose longest length is 1), 1 incomplete (unused slots carry
// Op 99), 2 invalid input, 3 out of memory. On 0 and 1 the caller releases
// *table with FreeDecodeTables; on 2 and 3 nothing is left allocated.
int BuildDecodeTables(const std::uint16_t* lengths, std::uint16_t count, std::uint16_t simpleCount,
                      const std::uint16_t* baseValues, const std::uint16_t* extraBits,
                      DecodeEntry** table, std::int32_t* lookupBits);

// Releases every table of the build whose first-level table is given; null
// does nothing.
void FreeDecodeTables(DecodeEntry* table);

// ---- Packed tables: what the decoding loops walk -------------------------------
//
// The loops do not walk the slots above: a build is packed into one array of
// 32-bit slots, sub-tables behind the first level, in which a code's slot
// already says how many bits the code and its extra bits take together, so
// that a symbol with its extra bits is read with one drop:
//
//   bits  0..7   bits to drop: the code's bits at this level plus its extra
//                bits (a link: the bits its table level resolves)
//   bits  8..12  the code's bits at this level, where its extra bits start
//                (a link: the index width of its sub-table)
//   bit  13      a literal byte           bit 14  a link
//   bit  15      end of block             bits 14 and 15  no code here
//   bits 16..31  symbol or base value (a link: where its sub-table starts)
//
// A table built for complemented input bits (explode) is packed with its
// indexes complemented, so that every packed table is walked the same way.

constexpr std::uint32_t PackedLiteral = 1u << 13;
constexpr std::uint32_t PackedLink = 1u << 14;
constexpr std::uint32_t PackedEnd = 1u << 15;
constexpr std::uint32_t PackedNoCode = PackedLink | PackedEnd;

inline unsigned PackedDropBits(std::uint32_t slot) {
    return slot & 0xFF;
}
inline unsigned PackedCodeBits(std::uint32_t slot) {
    return (slot >> 8) & 0x1F;
}
inline unsigned PackedValue(std::uint32_t slot) {
    return slot >> 16;
}
inline bool IsPackedLink(std::uint32_t slot) {
    return (slot & PackedNoCode) == PackedLink;
}
inline bool HasNoCode(std::uint32_t slot) {
    return (slot & PackedNoCode) == PackedNoCode;
}

struct PackedTable {
    std::unique_ptr<std::uint32_t[]> Slots; // first level at 0, then the sub-tables
    unsigned Bits = 0;                      // index width of the first level
    explicit operator bool() const { return Slots != nullptr; }
};

// Packs the tables of one build (first level `table`, `lookupBits` wide as
// the builder handed it back) with a first level of firstLevelBits (or
// lookupBits if more), so that more codes end in one access. complemented:
// the build is indexed with the complement of the input bits. False when
// memory ran out.
bool PackDecodeTables(const DecodeEntry* table, std::int32_t lookupBits, unsigned firstLevelBits,
                      bool complemented, PackedTable& packed);

// The table walk of every decoder: the slot of the next code in `table`,
// past any links (whose bits it drops). Checked: the reader may be short of
// bits and takes what the walk needs, as NeedBits would; otherwise the caller
// guarantees the bits. On return the code's bits and its extra bits are in
// the reader unless the slot is PackedNoCode.
template <bool Checked>
inline std::uint32_t LookUpCode(BitReader& in, const std::uint32_t* table, unsigned bits) {
    if (Checked) in.Need(bits);
    std::uint32_t slot = table[in.Peek() & LowBits(bits)];
    while (IsPackedLink(slot)) {
        in.DropLowByte(slot);
        bits = PackedCodeBits(slot);
        if (Checked) in.Need(bits);
        slot = table[PackedValue(slot) + (in.Peek() & LowBits(bits))];
    }
    if (Checked) in.Need(PackedDropBits(slot));
    return slot;
}

// Drops a code found by LookUpCode with its extra bits; answers its value
// (the base value plus the extra bits, a literal's byte, a symbol).
inline unsigned TakeCode(BitReader& in, std::uint32_t slot) {
    const std::uint64_t bits = in.Peek();
    in.DropLowByte(slot);
    return PackedValue(slot) +
           static_cast<unsigned>((bits & LowBits(PackedDropBits(slot))) >> PackedCodeBits(slot));
}
