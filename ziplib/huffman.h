// Multi-level lookup tables for canonical prefix codes, used by inflate and
// explode.
#pragma once

#include <cstdint>

struct DecodeEntry {
    std::uint8_t Op;    // 0..14 extra bits, 15 symbol >= 256, 16 literal, 17..31 link, 99 none
    std::uint8_t Bits;  // bits this slot accounts for
    std::uint16_t Value; // symbol or base value
    DecodeEntry* Next;  // sub-table of a link
};

constexpr std::uint8_t OpEndOfBlock = 15;
constexpr std::uint8_t OpLiteral = 16;
constexpr std::uint8_t OpInvalid = 99;

// Results: 0 complete, 1 incomplete, 2 invalid input, 3 out of memory.
int BuildDecodeTables(const std::uint16_t* lengths, std::uint16_t count,
                      std::uint16_t simpleCount, const std::uint16_t* baseValues,
                      const std::uint16_t* extraBits, DecodeEntry** table,
                      std::int32_t* lookupBits);
void FreeDecodeTables(DecodeEntry* table);
