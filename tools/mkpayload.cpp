// Builds the installer's archive resource: a ZIP archive laid out the way the
// installer's own extraction reads it, byte for byte reproducible from the
// source files and one given time.
//
//   mkpayload --time SECONDS OUTPUT.zip deflate:PATH|store:PATH ...
//
// Each entry is named after the file-name part of PATH and stored in the
// order given. SECONDS (seconds since 1970-01-01 00:00 UTC; the build gives
// SOURCE_DATE_EPOCH or the last commit's time) is every entry's modification
// time, so that neither the files' own times, nor the build machine's time
// zone, nor the folder the build runs in changes a byte. A host tool: it runs
// on the build machine in every build.
//
// Format notes:
// - Local header, data, local header, data, ..., then the central directory
//   (46-byte records plus the name) and the 22-byte end record. No extra
//   fields, no comments, no data descriptors, no encryption.
// - "Version made by" is 2.0 on MS-DOS (20, host 0). "Version needed" is 20
//   for a deflated entry and 10 for a stored one, the lowest version that can
//   extract each.
// - External attributes 0x20 (archive); internal attributes 0.
// - The MS-DOS date and time are the given time read in UTC, seconds rounded
//   down to even. MS-DOS dates run from 1980 to 2107: an earlier time becomes
//   1980-01-01 00:00, a later one is refused.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t MadeByMsDos20 = 20; // version 2.0, host system 0
constexpr std::uint16_t NeededStored = 10;
constexpr std::uint16_t NeededDeflated = 20;
constexpr std::uint32_t ArchiveAttribute = 0x20;

struct Entry {
    std::string name;
    bool deflate = false;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t headerOffset = 0;
    std::vector<std::uint8_t> data; // as written: compressed or stored
};

class Writer {
  public:
    void u16(std::uint16_t v) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(std::uint16_t(v));
        u16(std::uint16_t(v >> 16));
    }
    void raw(const void* p, std::size_t n) {
        auto b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<std::uint8_t> bytes;
};

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The time as MS-DOS date and time in UTC.
bool DosTimeOf(std::time_t t, std::uint16_t& dosTime, std::uint16_t& dosDate) {
    std::tm utc{};
    if (!gmtime_r(&t, &utc)) return false;
    if (utc.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1;
        return true;
    }
    if (utc.tm_year > 80 + 127) return false;
    dosTime = std::uint16_t((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
    dosDate = std::uint16_t(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
    return true;
}

// SECONDS as written on the command line: decimal digits only.
bool ParseSeconds(const char* text, std::time_t& seconds) {
    if (*text == '\0' || std::strlen(text) > 12) return false;
    long long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
    }
    seconds = std::time_t(value);
    return true;
}

// Raw deflate (no zlib header), best compression.
bool Deflate(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

std::string FileNamePart(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool LoadEntry(const std::string& argument, Entry& entry) {
    std::string path;
    if (argument.rfind("deflate:", 0) == 0) {
        entry.deflate = true;
        path = argument.substr(8);
    } else if (argument.rfind("store:", 0) == 0) {
        path = argument.substr(6);
    } else {
        std::fprintf(stderr, "mkpayload: '%s' is neither deflate:PATH nor store:PATH\n",
                     argument.c_str());
        return false;
    }
    entry.name = FileNamePart(path);
    std::vector<std::uint8_t> content;
    if (entry.name.empty() || entry.name.size() > 0xFFFF || !ReadWholeFile(path, content)) {
        std::fprintf(stderr, "mkpayload: cannot read %s\n", path.c_str());
        return false;
    }
    if (content.size() > 0x7FFFFFFF) {
        std::fprintf(stderr, "mkpayload: %s is too large\n", path.c_str());
        return false;
    }
    entry.size = std::uint32_t(content.size());
    entry.crc = std::uint32_t(crc32(0L, content.data(), uInt(content.size())));
    if (!entry.deflate) {
        entry.data = std::move(content);
    } else if (!Deflate(content, entry.data)) {
        std::fprintf(stderr, "mkpayload: cannot deflate %s\n", path.c_str());
        return false;
    }
    return true;
}

// The fields that local header and directory record share, from "version
// needed" to the extra field length.
void WriteCommonFields(Writer& w, const Entry& e) {
    w.u16(e.deflate ? NeededDeflated : NeededStored);
    w.u16(0); // general purpose flags
    w.u16(e.deflate ? 8 : 0);
    w.u16(e.dosTime);
    w.u16(e.dosDate);
    w.u32(e.crc);
    w.u32(std::uint32_t(e.data.size()));
    w.u32(e.size);
    w.u16(std::uint16_t(e.name.size()));
    w.u16(0); // extra field length
}

std::vector<std::uint8_t> BuildArchive(std::vector<Entry>& entries) {
    Writer w;
    for (Entry& e : entries) {
        e.headerOffset = std::uint32_t(w.bytes.size());
        w.u32(0x04034B50);
        WriteCommonFields(w, e);
        w.raw(e.name.data(), e.name.size());
        w.raw(e.data.data(), e.data.size());
    }
    std::uint32_t directoryStart = std::uint32_t(w.bytes.size());
    for (const Entry& e : entries) {
        w.u32(0x02014B50);
        w.u16(MadeByMsDos20);
        WriteCommonFields(w, e);
        w.u16(0); // comment length
        w.u16(0); // disk number start
        w.u16(0); // internal attributes
        w.u32(ArchiveAttribute);
        w.u32(e.headerOffset);
        w.raw(e.name.data(), e.name.size());
    }
    std::uint32_t directorySize = std::uint32_t(w.bytes.size()) - directoryStart;
    w.u32(0x06054B50);
    w.u16(0); // this disk
    w.u16(0); // disk of the directory
    w.u16(std::uint16_t(entries.size()));
    w.u16(std::uint16_t(entries.size()));
    w.u32(directorySize);
    w.u32(directoryStart);
    w.u16(0); // archive comment length
    return std::move(w.bytes);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: mkpayload --time SECONDS OUTPUT.zip deflate:PATH|store:PATH ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], "--time") != 0) return Usage();
    std::time_t seconds = 0;
    std::uint16_t dosTime = 0, dosDate = 0;
    if (!ParseSeconds(argv[2], seconds) || !DosTimeOf(seconds, dosTime, dosDate)) {
        std::fprintf(stderr, "mkpayload: '%s' is not a number of seconds before the year 2108\n",
                     argv[2]);
        return 2;
    }
    const char* output = argv[3];
    std::vector<Entry> entries(std::size_t(argc - 4));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (!LoadEntry(argv[i + 4], entry)) return 1;
        entry.dosTime = dosTime;
        entry.dosDate = dosDate;
    }
    if (entries.size() > 0xFFFF) return 1;

    std::vector<std::uint8_t> archive = BuildArchive(entries);
    if (archive.size() > 0x7FFFFFFF) {
        std::fprintf(stderr, "mkpayload: archive too large\n");
        return 1;
    }
    // Written beside the target and renamed, so a failed run leaves no
    // half-written archive for the resource compiler to pick up.
    std::string temp = std::string(output) + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    bool ok = out && std::fwrite(archive.data(), 1, archive.size(), out) == archive.size();
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok || std::rename(temp.c_str(), output) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "mkpayload: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
