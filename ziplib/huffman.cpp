// Placeholder until the table builder lands.
#include "huffman.h"

int BuildDecodeTables(const std::uint16_t*, std::uint16_t, std::uint16_t, const std::uint16_t*,
                      const std::uint16_t*, DecodeEntry** table, std::int32_t* lookupBits) {
    *table = nullptr;
    *lookupBits = 0;
    return 3;
}
void FreeDecodeTables(DecodeEntry*) {}
