// CRC-32 as ZIP uses it: the reflected CRC of ISO-HDLC. The register starts
// at 0xFFFFFFFF and the final value is its complement; both steps are the
// caller's.
#pragma once

#include <cstddef>
#include <cstdint>

// Crc32Table[b]: the register change that byte b causes.
extern const std::uint32_t Crc32Table[256];

// The register after `count` more bytes: by folding where the processor
// can, else by the tables.
std::uint32_t Crc32Advance(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

// The two ways, for tests: the tables run on any processor; folding needs
// carry-less multiplication and SSE4.1, which Crc32FoldingAvailable reports.
// Call Crc32AdvanceByFolding only where it does, as Crc32Advance does:
// elsewhere its instructions stop the program (where this compiler cannot
// build them at all, it is the tables).
std::uint32_t Crc32AdvanceByTables(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
std::uint32_t Crc32AdvanceByFolding(std::uint32_t crc, const std::uint8_t* bytes,
                                    std::size_t count);
bool Crc32FoldingAvailable();
