// A tiny writer of ZIP archives with stored entries, for tests that care
// about names and order rather than compression. Every record follows the
// layout the directory reader and the driver read; names go in as given
// (use '/' or '\' as the test needs).
#pragma once

#include "TestCrc32.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace storedarchive {

struct Entry {
    std::string name;
    std::string content; // ignored for a folder entry (name ending in '/')
};

class Bytes {
  public:
    void u16(unsigned v) {
        text.push_back(char(v & 0xFF));
        text.push_back(char((v >> 8) & 0xFF));
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    std::string text;
};

// The whole archive: local headers with data, directory, end record.
// Every entry is dated 2010-06-15 12:30:00 (MS-DOS time).
inline std::string Build(const std::vector<Entry>& entries) {
    const unsigned dosTime = (12 << 11) | (30 << 5);
    const unsigned dosDate = ((2010 - 1980) << 9) | (6 << 5) | 15;
    Bytes out;
    std::vector<std::uint32_t> offsets;
    for (const Entry& e : entries) {
        offsets.push_back(std::uint32_t(out.text.size()));
        out.u32(0x04034B50); // local header signature
        out.u16(10);         // version needed
        out.u16(0);          // flags
        out.u16(0);          // method: stored
        out.u16(dosTime);
        out.u16(dosDate);
        out.u32(Crc32(e.content));
        out.u32(std::uint32_t(e.content.size())); // compressed size
        out.u32(std::uint32_t(e.content.size())); // uncompressed size
        out.u16(unsigned(e.name.size()));
        out.u16(0); // extra length
        out.text += e.name + e.content;
    }
    const std::uint32_t directory = std::uint32_t(out.text.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out.u32(0x02014B50); // directory record signature
        out.u16(20);         // made by: 2.0, MS-DOS
        out.u16(10);         // version needed
        out.u16(0);          // flags
        out.u16(0);          // method
        out.u16(dosTime);
        out.u16(dosDate);
        out.u32(Crc32(e.content));
        out.u32(std::uint32_t(e.content.size()));
        out.u32(std::uint32_t(e.content.size()));
        out.u16(unsigned(e.name.size()));
        out.u16(0);    // extra length
        out.u16(0);    // comment length
        out.u16(0);    // disk
        out.u16(0);    // internal attributes
        out.u32(0x20); // external attributes: archive
        out.u32(offsets[i]);
        out.text += e.name;
    }
    const std::uint32_t directorySize = std::uint32_t(out.text.size()) - directory;
    out.u32(0x06054B50); // end record signature
    out.u16(0);
    out.u16(0);
    out.u16(unsigned(entries.size()));
    out.u16(unsigned(entries.size()));
    out.u32(directorySize);
    out.u32(directory);
    out.u16(0); // comment length
    return out.text;
}

inline void WriteFile(const std::string& hostPath, const std::string& bytes) {
    std::ofstream(hostPath, std::ios::binary) << bytes;
}

} // namespace storedarchive
