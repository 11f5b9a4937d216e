// A small ZIP writer for tests: builds archives byte by byte, with the
// freedom to get things wrong on purpose (sizes, signatures, offsets). The
// data of an entry are given as stored in the archive; the writer never
// compresses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ziptest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// CRC-32 of ZIP, bit by bit: independent of the library's table.
inline std::uint32_t Crc32(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline void Put64(Bytes& out, std::uint64_t value) {
    Put32(out, static_cast<std::uint32_t>(value));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// A ZIP64 extended information extra field (tag 1) holding these 64-bit
// values in the order given.
inline Bytes Zip64Extra(std::initializer_list<std::uint64_t> values) {
    Bytes out;
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(values.size() * 8));
    for (std::uint64_t value : values)
        Put64(out, value);
    return out;
}

inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline void Append(Bytes& out, const std::string& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Overwrites bytes of a built archive, little-endian.
inline void Patch16(Bytes& archive, std::size_t offset, std::uint16_t value) {
    archive.at(offset) = static_cast<std::uint8_t>(value);
    archive.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void Patch32(Bytes& archive, std::size_t offset, std::uint32_t value) {
    Patch16(archive, offset, static_cast<std::uint16_t>(value));
    Patch16(archive, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// A deflate stream of stored blocks (type 00), the last one marked final.
inline Bytes DeflateInStoredBlocks(const Bytes& data) {
    Bytes out;
    std::size_t position = 0;
    do {
        std::size_t count = std::min<std::size_t>(data.size() - position, std::size_t(65535));
        bool last = position + count == data.size();
        out.push_back(last ? 1 : 0);                             // BFINAL, BTYPE 00
        Put16(out, static_cast<std::uint32_t>(count));           // LEN
        Put16(out, static_cast<std::uint32_t>(~count & 0xFFFF)); // NLEN
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(position),
                   data.begin() + static_cast<std::ptrdiff_t>(position + count));
        position += count;
    } while (position < data.size());
    return out;
}

// An MS-DOS time stamp: time in the low half, date in the high half.
inline std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

struct ZipEntry {
    std::string Name;
    Bytes Data; // as stored in the archive
    std::uint16_t Method = 0;
    std::uint16_t Flags = 0;
    std::uint32_t DosTime = DosDateTime(2020, 6, 15, 13, 45, 30);
    std::optional<std::uint32_t> Crc;              // default: CRC-32 of Data
    std::optional<std::uint32_t> UncompressedSize; // default: size of Data
    std::uint8_t HostSystem = 0;                   // 0 MS-DOS, 3 Unix
    std::uint32_t ExternalAttributes = 0;
    Bytes LocalExtra;
    Bytes CentralExtra;
    std::string Comment;
    // Flag bit 3 is set and a descriptor follows the data; the local header
    // then holds zero CRC and sizes unless LocalSizes says otherwise.
    bool Descriptor = false;
    bool DescriptorSignature = true;
    bool LocalSizes = false;

    std::uint32_t ExpectedCrc() const { return Crc ? *Crc : Crc32(Data); }
    std::uint32_t Size() const {
        return UncompressedSize ? *UncompressedSize : static_cast<std::uint32_t>(Data.size());
    }
};

class ZipWriter {
  public:
    // Bytes placed before the archive; offsets are not adjusted for them.
    ZipWriter& Prepend(const Bytes& bytes) {
        prefix_ = bytes;
        return *this;
    }
    ZipWriter& ArchiveComment(const std::string& comment) {
        comment_ = comment;
        return *this;
    }
    // Bytes between the last local entry and the central directory.
    ZipWriter& Gap(const Bytes& bytes) {
        gap_ = bytes;
        return *this;
    }
    ZipEntry& Add(const std::string& name, const Bytes& data) {
        entries_.push_back(ZipEntry{});
        entries_.back().Name = name;
        entries_.back().Data = data;
        return entries_.back();
    }
    ZipEntry& Add(const std::string& name, const std::string& text) {
        return Add(name, ToBytes(text));
    }

    Bytes Build() {
        Bytes out = prefix_;
        localOffsets_.clear();
        for (const ZipEntry& entry : entries_) {
            std::size_t start = out.size() - prefix_.size();
            localOffsets_.push_back(static_cast<std::uint32_t>(start));
            WriteLocal(out, entry);
        }
        Append(out, gap_);
        directoryOffset_ = static_cast<std::uint32_t>(out.size() - prefix_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i)
            WriteCentral(out, entries_[i], localOffsets_[i]);
        std::uint32_t directorySize =
            static_cast<std::uint32_t>(out.size() - prefix_.size()) - directoryOffset_;
        endRecordOffset_ = out.size();
        Put32(out, 0x06054B50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, static_cast<std::uint32_t>(entries_.size()));
        Put16(out, static_cast<std::uint32_t>(entries_.size()));
        Put32(out, directorySize);
        Put32(out, directoryOffset_);
        Put16(out, static_cast<std::uint32_t>(comment_.size()));
        Append(out, comment_);
        return out;
    }

    // Valid after Build: offsets as stored (relative to the archive proper).
    const std::vector<std::uint32_t>& LocalOffsets() const { return localOffsets_; }
    std::uint32_t DirectoryOffset() const { return directoryOffset_; }
    // Position of the end record in the built bytes (prefix included).
    std::size_t EndRecordOffset() const { return endRecordOffset_; }

  private:
    static void WriteLocal(Bytes& out, const ZipEntry& entry) {
        bool zeroSizes = entry.Descriptor && !entry.LocalSizes;
        Put32(out, 0x04034B50);
        Put16(out, 20);
        Put16(out, entry.Flags | (entry.Descriptor ? 0x0008 : 0));
        Put16(out, entry.Method);
        Put32(out, entry.DosTime);
        Put32(out, zeroSizes ? 0 : entry.ExpectedCrc());
        Put32(out, zeroSizes ? 0 : static_cast<std::uint32_t>(entry.Data.size()));
        Put32(out, zeroSizes ? 0 : entry.Size());
        Put16(out, static_cast<std::uint32_t>(entry.Name.size()));
        Put16(out, static_cast<std::uint32_t>(entry.LocalExtra.size()));
        Append(out, entry.Name);
        Append(out, entry.LocalExtra);
        Append(out, entry.Data);
        if (entry.Descriptor) {
            if (entry.DescriptorSignature) Put32(out, 0x08074B50);
            Put32(out, entry.ExpectedCrc());
            Put32(out, static_cast<std::uint32_t>(entry.Data.size()));
            Put32(out, entry.Size());
        }
    }

    static void WriteCentral(Bytes& out, const ZipEntry& entry, std::uint32_t localOffset) {
        Put32(out, 0x02014B50);
        out.push_back(20);
        out.push_back(entry.HostSystem);
        Put16(out, 20);
        Put16(out, entry.Flags | (entry.Descriptor ? 0x0008 : 0));
        Put16(out, entry.Method);
        Put32(out, entry.DosTime);
        Put32(out, entry.ExpectedCrc());
        Put32(out, static_cast<std::uint32_t>(entry.Data.size()));
        Put32(out, entry.Size());
        Put16(out, static_cast<std::uint32_t>(entry.Name.size()));
        Put16(out, static_cast<std::uint32_t>(entry.CentralExtra.size()));
        Put16(out, static_cast<std::uint32_t>(entry.Comment.size()));
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, entry.ExternalAttributes);
        Put32(out, localOffset);
        Append(out, entry.Name);
        Append(out, entry.CentralExtra);
        Append(out, entry.Comment);
    }

    Bytes prefix_;
    Bytes gap_;
    std::string comment_;
    std::deque<ZipEntry> entries_; // references from Add stay valid
    std::vector<std::uint32_t> localOffsets_;
    std::uint32_t directoryOffset_ = 0;
    std::size_t endRecordOffset_ = 0;
};

// Rewrites a built archive (no bytes in front) the way a ZIP64 writer ends
// it: a ZIP64 end record and its locator, then an end record whose fields
// all hold their escape values.
inline Bytes WithZip64End(const Bytes& built, const ZipWriter& writer, std::uint64_t entries) {
    const std::size_t end = writer.EndRecordOffset();
    Bytes out(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint64_t zip64End = out.size();
    Put32(out, 0x06064B50);
    Put64(out, 44);      // size of the rest of this record
    Put16(out, 45);      // version made by
    Put16(out, 45);      // version needed
    Put32(out, 0);       // this disk
    Put32(out, 0);       // disk of the directory
    Put64(out, entries); // entries on this disk
    Put64(out, entries); // entries in total
    Put64(out, end - writer.DirectoryOffset());
    Put64(out, writer.DirectoryOffset());
    Put32(out, 0x07064B50); // locator
    Put32(out, 0);
    Put64(out, zip64End);
    Put32(out, 1);
    Put32(out, 0x06054B50);
    Put16(out, 0xFFFF);
    Put16(out, 0xFFFF);
    Put16(out, 0xFFFF);
    Put16(out, 0xFFFF);
    Put32(out, 0xFFFFFFFF);
    Put32(out, 0xFFFFFFFF);
    Put16(out, 0);
    return out;
}

} // namespace ziptest
