// CRC-32 of a byte string with the library's table, for test archives.
#pragma once

#include "unzip.h"

#include <cstdint>
#include <string>

namespace storedarchive {

inline std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = (crc >> 8) ^ Crc32Table[(crc ^ b) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

} // namespace storedarchive
