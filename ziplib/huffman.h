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

#include <cstdint>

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
