// Inflate speed against zlib and libdeflate, on the same deflated data and
// the same whole job: read the compressed bytes from the archive file,
// decode, write the output file, compute the CRC-32. The data are made at
// run time from files every Debian system has: the C++ headers for text, the
// largest shared libraries for binary, deflated by zlib at levels 6 and 9.
// Each figure is the median of several runs of processor time, the three
// decoders taking turns, so a busy machine slows every column alike.
#include "unzip.h"
#include "ZipWriter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A ceiling rather than a promise: MakeText stops here, but returns less when the headers run out.
// 14u << 20 is 14,680,064 bytes, which fits zlib's 32-bit uInt counts and the archive's 32-bit
// size field.
constexpr std::size_t TextBytes = 14u << 20;
constexpr std::size_t BinaryBytes = 14u << 20;
// With 4 MiB at most from one file, filling 14 MiB takes at least four libraries (4 + 4 + 4 + 2).
constexpr std::size_t LargestPieceOfOneLibrary = 4u << 20;
// Odd, so that the sorted rates have a true middle one.
constexpr int Runs = 9;

// Allocates the full limit, then shrinks to what was really read. A file shorter than the limit is
// normal, and one that cannot be opened gives an empty result instead of an error.
Bytes ReadWhole(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteWhole(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The C++ headers, concatenated in path order.
Bytes MakeText() {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator("/usr/include/c++"))
        if (item.is_regular_file()) files.push_back(item.path());
    // Directory iteration has no guaranteed order; sorting makes the same set of headers give the
    // same text on each run.
    std::sort(files.begin(), files.end());
    Bytes text;
    for (const auto& file : files) {
        if (text.size() >= TextBytes) break;
        // The limit is the room still left, so the last header is cut off and the text never
        // exceeds TextBytes.
        const Bytes part = ReadWhole(file, TextBytes - text.size());
        text.insert(text.end(), part.begin(), part.end());
    }
    return text;
}

// Pieces of the largest shared libraries, so that several of them are in.
Bytes MakeBinary() {
    // The size comes first in the pair, so that the sort goes by size and the path only settles
    // ties.
    std::vector<std::pair<std::uintmax_t, fs::path>> libraries;
    for (const char* folder :
         {"/usr/lib/x86_64-linux-gnu", "/usr/lib/i386-linux-gnu", "/usr/lib"}) {
        // A folder that does not exist sets the error and gives an empty iteration, so a system
        // without the i386 folder simply skips it.
        std::error_code error;
        for (const auto& item : fs::directory_iterator(folder, error)) {
            const std::string name = item.path().filename().string();
            // is_regular_file follows links, so links are ruled out separately; otherwise a
            // library and the links to it would enter the data several times. The search for ".so"
            // anywhere in the name also takes versioned names such as libz.so.1.
            if (item.is_regular_file() && !item.is_symlink() &&
                name.find(".so") != std::string::npos)
                libraries.emplace_back(item.file_size(), item.path());
        }
    }
    // Sorting through reverse iterators puts the largest library first.
    std::sort(libraries.rbegin(), libraries.rend());
    Bytes binary;
    for (const auto& library : libraries) {
        if (binary.size() >= BinaryBytes) break;
        const Bytes part = ReadWhole(
            library.second, std::min(LargestPieceOfOneLibrary, BinaryBytes - binary.size()));
        binary.insert(binary.end(), part.begin(), part.end());
    }
    return binary;
}

Bytes Deflate(const Bytes& data, int level) {
    z_stream z{};
    // Negative window bits ask for raw deflate with a 32 KiB window and no zlib header or trailer,
    // the form that a ZIP entry holds. Zlib must pass the same -15 to read it back.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can end the stream
    // without a second output buffer.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<std::uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One deflated entry named "data.bin", written by the tests' ZIP writer.
constexpr std::size_t DataOffset = 30 + 8; // local header and the name

Bytes MakeArchive(const Bytes& packed, const Bytes& data) {
    ziptest::ZipWriter writer;
    // The name must stay eight characters long, because ReadPacked seeks to DataOffset, 30 + 8 =
    // 38, instead of parsing the header.
    ziptest::ZipEntry& entry = writer.Add("data.bin", packed);
    // Method 8 is deflate. The writer is handed bytes that are already packed, so the CRC and size
    // of the original data are filled in here.
    entry.Method = 8;
    entry.Crc = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    entry.UncompressedSize = static_cast<std::uint32_t>(data.size());
    return writer.Build();
}

// The compressed bytes of the entry, read from the archive file.
Bytes ReadPacked(const fs::path& archive, std::size_t packedSize) {
    std::FILE* in = std::fopen(archive.c_str(), "rb");
    Bytes packed(packedSize);
    // The tests run left to right, so the seek and the read are reached only with an open file; a
    // short read counts as a failure too.
    if (in == nullptr || std::fseek(in, static_cast<long>(DataOffset), SEEK_SET) != 0 ||
        std::fread(packed.data(), 1, packedSize, in) != packedSize)
        throw std::runtime_error("cannot read " + archive.string());
    std::fclose(in);
    return packed;
}

std::uint32_t Ours(const fs::path& archive, const fs::path& output, std::size_t, std::size_t) {
    // The fourth argument is the offset of the entry's header, 0 for the sole entry. The two sizes
    // the other decoders need go unused.
    if (ExtractZipEntry(archive.c_str(), output.c_str(), 0, 0, 0, 0) != uzOk)
        throw std::runtime_error("ExtractZipEntry failed");
    return Decoder.Crc;
}

std::uint32_t Zlib(const fs::path& archive, const fs::path& output, std::size_t packedSize,
                   std::size_t) {
    Bytes packed = ReadPacked(archive, packedSize);
    std::FILE* out = std::fopen(output.c_str(), "wb");
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed.size());
    // Static, so that 256 KiB stays off the stack and is not allocated on each call.
    static std::uint8_t buffer[256 * 1024];
    uLong crc = crc32(0, nullptr, 0);
    int status = Z_OK;
    // Each round writes and checksums its piece before the status is tested, so the last piece,
    // which comes with Z_STREAM_END, is not lost. Truncated input ends the loop as well, since
    // inflate then returns Z_BUF_ERROR.
    while (status == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof buffer - z.avail_out;
        std::fwrite(buffer, 1, got, out);
        crc = crc32(crc, buffer, static_cast<uInt>(got));
    }
    inflateEnd(&z);
    std::fclose(out);
    // Tested only after the stream and the file are closed, so a failed decode releases both.
    if (status != Z_STREAM_END) throw std::runtime_error("zlib inflate failed");
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t Libdeflate(const fs::path& archive, const fs::path& output, std::size_t packedSize,
                         std::size_t size) {
    Bytes packed = ReadPacked(archive, packedSize);
    Bytes data(size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // Decodes in one call into a buffer of the known size. With a null pointer for the actual
    // length, libdeflate reports success only if the output fills that buffer exactly.
    const auto status = libdeflate_deflate_decompress(d, packed.data(), packed.size(), data.data(),
                                                      data.size(), nullptr);
    libdeflate_free_decompressor(d);
    if (status != LIBDEFLATE_SUCCESS) throw std::runtime_error("libdeflate failed");
    std::FILE* out = std::fopen(output.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
    return libdeflate_crc32(0, data.data(), data.size());
}

using Decoder_t = std::uint32_t (*)(const fs::path&, const fs::path&, std::size_t, std::size_t);

// Processor time of this process (user and system): the machine is shared,
// and time spent waiting for a core is nobody's speed.
double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the decoders in turn, Runs times, and gives each one's median MB/s.
std::vector<double> MedianMegabytesPerSecond(const std::vector<Decoder_t>& decoders,
                                             const fs::path& archive, const fs::path& output,
                                             std::size_t packedSize, std::size_t size,
                                             std::uint32_t crc) {
    std::vector<std::vector<double>> rates(decoders.size());
    for (int run = 0; run < Runs; ++run) {
        for (std::size_t k = 0; k < decoders.size(); ++k) {
            const double start = ProcessorSeconds();
            const std::uint32_t got = decoders[k](archive, output, packedSize, size);
            const double seconds = ProcessorSeconds() - start;
            // Checked after the clock is read, so the comparison costs no decoder time, yet a
            // wrong result stops the benchmark.
            if (got != crc) throw std::runtime_error("wrong CRC");
            // The rate counts decompressed bytes: 14 MiB in 0.05 s gives 280, however small the
            // packed data are.
            rates[k].push_back(static_cast<double>(size) / (1 << 20) / seconds);
            // Removed outside the timed span, so each decoder creates its output anew instead of
            // truncating the previous one's.
            fs::remove(output);
        }
    }
    std::vector<double> medians;
    for (auto& r : rates) {
        std::sort(r.begin(), r.end());
        // With nine runs the index is 9 / 2 = 4, the fifth of the sorted rates.
        medians.push_back(r[r.size() / 2]);
    }
    return medians;
}

// Owns a fresh temporary folder and deletes it with its contents on leaving scope, also when an
// exception unwinds main's try block.
struct TempFolder {
    fs::path Path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "brevalis-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so Path can be set only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        Path = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
};

} // namespace

int main() {
    try {
        TempFolder folder;
        struct Input {
            const char* Name;
            Bytes Data;
        } inputs[] = {{"text", MakeText()}, {"binary", MakeBinary()}};
        std::printf("%-7s %5s %8s %8s %10s %10s %10s %10s %11s\n", "data", "level", "MB", "ratio",
                    "ours", "zlib", "libdeflate", "ours/zlib", "ours/libdef");
        // Starts far above any real ratio, so the first row replaces it.
        double worstAgainstZlib = 1e9;
        for (const Input& input : inputs) {
            // Taken from the original data, this is the value each decoder's result must match at
            // both levels.
            const std::uint32_t crc = static_cast<std::uint32_t>(
                crc32(0, input.Data.data(), static_cast<uInt>(input.Data.size())));
            for (int level : {6, 9}) {
                const Bytes packed = Deflate(input.Data, level);
                const fs::path archive = folder.Path / "data.zip";
                const fs::path output = folder.Path / "out.bin";
                WriteWhole(archive, MakeArchive(packed, input.Data));
                // The order of this list fixes the meaning of rates: 0 is ours, 1 zlib, 2
                // libdeflate.
                const std::vector<double> rates =
                    MedianMegabytesPerSecond({Ours, Zlib, Libdeflate}, archive, output,
                                             packed.size(), input.Data.size(), crc);
                // The ratio column is packed size over original, so 0.25 means a quarter. In the
                // last two columns a value above 1 means ours is faster: 600 against 400 prints
                // 1.50.
                std::printf("%-7s %5d %8.1f %8.2f %10.0f %10.0f %10.0f %10.2f %11.2f\n", input.Name,
                            level, static_cast<double>(input.Data.size()) / (1 << 20),
                            static_cast<double>(packed.size()) /
                                static_cast<double>(input.Data.size()),
                            rates[0], rates[1], rates[2], rates[0] / rates[1], rates[0] / rates[2]);
                worstAgainstZlib = std::min(worstAgainstZlib, rates[0] / rates[1]);
            }
        }
        std::printf("MB/s of output per second of processor time, median of %d runs; lowest "
                    "ours/zlib: %.2f\n",
                    Runs, worstAgainstZlib);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_inflate: %s\n", e.what());
        return 1;
    }
    return 0;
}
