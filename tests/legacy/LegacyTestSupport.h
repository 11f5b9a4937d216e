// Helpers of the legacy decoder tests: a bit writer for hand-made streams, a
// one-entry archive writer, a private scratch folder and a CRC-32.
#pragma once

#include "unzip.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace legacytest {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t Crc32Of(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFF;
}

// Writes fields least significant bit first, as the decoders read them.
class BitWriter {
  public:
    void Put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= std::uint8_t(1u << used_);
            used_ = (used_ + 1) & 7;
        }
    }
    // A prefix code, first code bit first, as canonical codes are sent.
    void PutCode(std::uint32_t code, int length, bool inverted = false) {
        for (int i = length - 1; i >= 0; --i)
            Put(((code >> i) & 1) ^ (inverted ? 1 : 0), 1);
    }
    void PutByte(std::uint8_t byte) { Put(byte, 8); }
    // Whole bytes, only at a byte boundary.
    void PutBytes(const Bytes& bytes) {
        for (std::uint8_t b : bytes)
            Put(b, 8);
    }
    const Bytes& Data() const { return bytes_; }

  private:
    Bytes bytes_;
    int used_ = 0; // bits used in the last byte
};

// One archive entry as the test wants it written.
struct EntrySpec {
    std::uint16_t Method = 0;
    std::uint16_t Flags = 0;
    Bytes Data; // compressed bytes
    std::uint32_t UncompressedSize = 0;
    std::uint32_t Crc = 0;
    bool SizesInDescriptor = false;        // local sizes and CRC 0, descriptor behind the data
    std::int64_t LocalCompressedSize = -1; // overrides the size in the local header
    std::string Name = "ENTRY.BIN";
};

inline void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A complete archive: local headers, data, central directory, end record.
inline Bytes BuildArchive(const std::vector<EntrySpec>& entries) {
    Bytes out, central;
    const std::uint32_t dosTime = (12u << 11) | (30u << 5);
    const std::uint32_t dosDate = ((2004u - 1980u) << 9) | (6u << 5) | 15u;
    for (const EntrySpec& e : entries) {
        const std::uint32_t offset = std::uint32_t(out.size());
        const std::uint16_t flags = std::uint16_t(e.Flags | (e.SizesInDescriptor ? 8 : 0));
        const std::uint32_t csize = e.LocalCompressedSize >= 0
                                        ? std::uint32_t(e.LocalCompressedSize)
                                        : std::uint32_t(e.Data.size());
        Put32(out, 0x04034b50);
        Put16(out, 10);
        Put16(out, flags);
        Put16(out, e.Method);
        Put16(out, dosTime);
        Put16(out, dosDate);
        Put32(out, e.SizesInDescriptor ? 0 : e.Crc);
        Put32(out, e.SizesInDescriptor ? 0 : csize);
        Put32(out, e.SizesInDescriptor ? 0 : e.UncompressedSize);
        Put16(out, std::uint16_t(e.Name.size()));
        Put16(out, 0);
        out.insert(out.end(), e.Name.begin(), e.Name.end());
        out.insert(out.end(), e.Data.begin(), e.Data.end());
        if (e.SizesInDescriptor) {
            Put32(out, 0x08074b50);
            Put32(out, e.Crc);
            Put32(out, std::uint32_t(e.Data.size()));
            Put32(out, e.UncompressedSize);
        }
        Put32(central, 0x02014b50);
        Put16(central, 10);
        Put16(central, 10);
        Put16(central, flags);
        Put16(central, e.Method);
        Put16(central, dosTime);
        Put16(central, dosDate);
        Put32(central, e.Crc);
        Put32(central, std::uint32_t(e.Data.size()));
        Put32(central, e.UncompressedSize);
        Put16(central, std::uint16_t(e.Name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, e.Name.empty() || e.Name.back() != '/' ? 0x20 : 0x10);
        Put32(central, offset);
        central.insert(central.end(), e.Name.begin(), e.Name.end());
    }
    const std::uint32_t centralOffset = std::uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, std::uint16_t(entries.size()));
    Put16(out, std::uint16_t(entries.size()));
    Put32(out, std::uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the test's own below the system's temporary folder, removed
// with everything in it when the test ends.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("brevalis-legacy-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(path_, error)) break;
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::current_path(path_.parent_path(), error); // the driver may have moved in
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Writes a one-entry archive into the folder and extracts its entry to
// OUT.BIN there. Answers the driver's result; *output gets the file's bytes
// (empty when no file remains).
inline int ExtractSingle(const ScratchFolder& folder, const EntrySpec& entry, Bytes* output,
                         std::uintptr_t notifyWindow = 0, std::uint16_t notifyId = 0) {
    const std::string archive = folder / "TEST.ZIP";
    const std::string target = folder / "OUT.BIN";
    WriteFile(archive, BuildArchive({entry}));
    std::error_code error;
    std::filesystem::remove(target, error);
    const int result =
        ExtractZipEntry(archive.c_str(), target.c_str(), 0, 0, notifyWindow, notifyId);
    output->clear();
    if (std::filesystem::exists(target)) *output = ReadFile(target);
    return result;
}

inline bool OutputExists(const ScratchFolder& folder) {
    return std::filesystem::exists(folder.Path() / "OUT.BIN");
}

// Natively the notification window is a stand-in (the progress observer)
// that asks for an abort at the first percentage past 0; under Wine that
// needs a real window.
inline void AbortAtFirstProgress(std::uintptr_t, std::int16_t, std::uint16_t* percent, void*) {
    if (*percent > 0 && *percent < 100) *percent = 0xFFFF;
}

} // namespace legacytest
