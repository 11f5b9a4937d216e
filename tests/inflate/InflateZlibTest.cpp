// Raw deflate streams made by zlib at every level and with every strategy,
// over text, binary, repetitive and random data of many sizes, decoded
// through ExtractZipEntry: the bytes and the CRC must come back.
#include "TempFolder.h"
#include "ZipWriter.h"
#include "decoders.h"
#include "unzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Names the loops in test names and failure messages.
void PrintTo(InflateLoop loop, std::ostream* out) {
    *out << (loop == InflateLoop::Plain ? "plain" : "fastest");
}

namespace {

using ziptest::Bytes;

// A raw deflate stream (no zlib header) of `data`. A nonzero flushEvery ends
// a block with a sync flush (an empty stored block) every so many bytes.
Bytes Deflate(const Bytes& data, int level, int strategy, int windowBits = 15,
              std::size_t flushEvery = 0) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -windowBits, 9, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64 +
              (flushEvery ? data.size() / flushEvery * 8 : 0));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::size_t done = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const std::size_t step = flushEvery ? flushEvery : data.size();
        const std::size_t take = std::min(step, data.size() - done);
        z.next_in = const_cast<Bytes::value_type*>(data.data()) + done;
        z.avail_in = static_cast<uInt>(take);
        done += take;
        const int flush = done == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
        status = deflate(&z, flush);
        EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END);
        if (status != Z_OK && status != Z_STREAM_END) break;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

enum class Kind { Text, Binary, Repetitive, Random };

const char* Name(Kind kind) {
    switch (kind) {
    case Kind::Text:
        return "text";
    case Kind::Binary:
        return "binary";
    case Kind::Repetitive:
        return "repetitive";
    default:
        return "random";
    }
}

Bytes Make(Kind kind, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data;
    data.reserve(size + 64);
    static const char* const words[] = {
        "the",      "extraction", "of",    "an",      "entry",   "window", "and", "block",
        "Brevalis", "décodeur",   "zip",   "archive", "\n",      "    ",   "{",   "}",
        "return",   "int",        "const", "std::",   "uint8_t", "0x7FFF", ";",   "=="};
    switch (kind) {
    case Kind::Text:
        while (data.size() < size) {
            const char* word = words[random() % (random() % 4 == 0 ? 24 : 12)];
            data.insert(data.end(), word, word + std::char_traits<char>::length(word));
            data.push_back(' ');
        }
        break;
    case Kind::Binary:
        // Records of small integers, pointers and floats, as in an executable.
        while (data.size() < size) {
            const std::uint32_t fields[4] = {
                static_cast<std::uint32_t>(random() % 300),
                0x00400000u + (static_cast<std::uint32_t>(random()) & 0xFFF0),
                static_cast<std::uint32_t>(data.size() / 16),
                random() % 8 == 0 ? static_cast<std::uint32_t>(random()) : 0};
            for (std::uint32_t field : fields)
                for (int b = 0; b < 4; ++b)
                    data.push_back(static_cast<std::uint8_t>(field >> (8 * b)));
        }
        break;
    case Kind::Repetitive:
        while (data.size() < size) {
            const std::size_t run = 1 + random() % 300;
            const std::uint8_t byte = static_cast<std::uint8_t>(random() % 3);
            data.insert(data.end(), run, byte);
            if (data.size() > 10 && random() % 2 == 0)
                data.insert(data.end(), data.end() - 7, data.end() - 2);
        }
        break;
    case Kind::Random:
        while (data.size() < size)
            data.push_back(static_cast<std::uint8_t>(random()));
        break;
    }
    data.resize(size);
    return data;
}

// Extracts `stream` as a deflated entry of `expected`; the entry is followed
// by a second one so that bytes of the next header follow the stream.
void ExpectDecodes(const Bytes& stream, const Bytes& expected, bool descriptor) {
    ziptest::TempFolder folder;
    ziptest::ZipWriter writer;
    ziptest::ZipEntry& entry = writer.Add("data.bin", stream);
    entry.Method = 8;
    entry.Crc = ziptest::Crc32(expected);
    entry.UncompressedSize = static_cast<std::uint32_t>(expected.size());
    entry.Descriptor = descriptor;
    writer.Add("next.txt", "next entry");
    ziptest::WriteFileBytes(folder / "test.zip", writer.Build());
    const int result =
        ExtractZipEntry(folder.LibraryPath(std::string("test.zip")).c_str(),
                        folder.LibraryPath(std::string("out.bin")).c_str(), 0, 0, 0, 0);
    ASSERT_EQ(result, uzOk);
    const Bytes output = ziptest::ReadFileBytes(folder / "out.bin");
    ASSERT_EQ(output.size(), expected.size());
    ASSERT_TRUE(output == expected);
}

struct Setting {
    int Level;
    int Strategy;
    const char* StrategyName;
};

std::vector<Setting> AllSettings() {
    std::vector<Setting> settings;
    for (int level = 0; level <= 9; ++level)
        settings.push_back({level, Z_DEFAULT_STRATEGY, "default"});
    settings.push_back({6, Z_FILTERED, "filtered"});
    settings.push_back({6, Z_HUFFMAN_ONLY, "huffman only"});
    settings.push_back({6, Z_RLE, "rle"});
    settings.push_back({6, Z_FIXED, "fixed"});
    settings.push_back({9, Z_FIXED, "fixed"});
    return settings;
}

// Every cross-check runs through both builds of the decoding loops: the one
// this processor gets and the plain one that every processor can run.
class InflateZlib : public testing::TestWithParam<InflateLoop> {
  protected:
    void SetUp() override { SelectInflateLoop(GetParam()); }
    void TearDown() override { SelectInflateLoop(InflateLoop::Fastest); }
};

std::string LoopName(const testing::TestParamInfo<InflateLoop>& info) {
    return info.param == InflateLoop::Plain ? "Plain" : "Fastest";
}

INSTANTIATE_TEST_SUITE_P(Loops, InflateZlib,
                         testing::Values(InflateLoop::Fastest, InflateLoop::Plain), LoopName);

TEST_P(InflateZlib, SmallAndMediumInputsAtEverySetting) {
    const std::size_t sizes[] = {1, 2, 5, 100, 1000, 4095, 33000, 70001, 300000};
    int count = 0;
    for (Kind kind : {Kind::Text, Kind::Binary, Kind::Repetitive, Kind::Random}) {
        for (std::size_t size : sizes) {
            const Bytes data = Make(kind, size, static_cast<unsigned>(size));
            for (const Setting& s : AllSettings()) {
                SCOPED_TRACE(testing::Message() << Name(kind) << " " << size << " bytes, level "
                                                << s.Level << " " << s.StrategyName);
                ExpectDecodes(Deflate(data, s.Level, s.Strategy), data, ++count % 2 == 0);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_P(InflateZlib, LargeInputs) {
    const Setting settings[] = {{6, Z_DEFAULT_STRATEGY, "default"},
                                {9, Z_DEFAULT_STRATEGY, "default"},
                                {6, Z_HUFFMAN_ONLY, "huffman only"},
                                {6, Z_FIXED, "fixed"}};
    for (Kind kind : {Kind::Text, Kind::Binary, Kind::Repetitive, Kind::Random}) {
        const Bytes data = Make(kind, 2 * 1024 * 1024 + 17, 42);
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message()
                         << Name(kind) << " level " << s.Level << " " << s.StrategyName);
            ExpectDecodes(Deflate(data, s.Level, s.Strategy), data, s.Level == 6);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(InflateZlib, SmallWindowsAndSyncFlushes) {
    // Sync flushes put empty stored blocks between the coded ones.
    const Bytes data = Make(Kind::Text, 200000, 7);
    for (int windowBits : {9, 12, 15}) {
        for (std::size_t flushEvery : {std::size_t{0}, std::size_t{1}, std::size_t{777}}) {
            if (flushEvery == 1 && windowBits != 15) continue;
            const Bytes part(data.begin(), data.begin() + (flushEvery == 1 ? 3000 : 200000));
            SCOPED_TRACE(testing::Message()
                         << "window bits " << windowBits << ", flush every " << flushEvery);
            ExpectDecodes(Deflate(part, 6, Z_DEFAULT_STRATEGY, windowBits, flushEvery), part,
                          flushEvery == 777);
            if (HasFatalFailure()) return;
        }
    }
}

// Data that repeat a random block of `period` bytes after `lead` random
// bytes: once the first period is out, the stream is long matches at
// distance `period`, so matches cover every window end, at an offset that
// `lead` moves.
Bytes Periodic(std::size_t lead, std::size_t period, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data;
    for (std::size_t i = 0; i < lead + period; ++i)
        data.push_back(static_cast<std::uint8_t>(random()));
    while (data.size() < size)
        data.push_back(data[data.size() - period]);
    return data;
}

TEST_P(InflateZlib, MatchesStraddlingTheWindowEnd) {
    // Short periods: the match that writes across each 32 KB boundary starts
    // at every offset before it. Periods near 32 KB: the match's source
    // wraps around the window's end while its destination does not, and the
    // other way round.
    struct Case {
        std::size_t Period;
        std::size_t Leads; // leads 0, Step, 2 Step ... below this
        std::size_t Step;
    } cases[] = {{3, 3, 1},      {7, 7, 1},      {16, 16, 1},    {17, 17, 1},   {258, 258, 4},
                 {1000, 270, 5}, {32700, 40, 3}, {32760, 40, 3}, {32768, 20, 3}};
    for (const Case& c : cases) {
        for (std::size_t lead = 0; lead < c.Leads; lead += c.Step) {
            const Bytes data = Periodic(lead, c.Period, 3 * 32768 + 1000 + c.Period,
                                        static_cast<unsigned>(c.Period + lead));
            SCOPED_TRACE(testing::Message() << "period " << c.Period << ", lead " << lead);
            ExpectDecodes(Deflate(data, 9, Z_DEFAULT_STRATEGY), data, lead % 2 == 0);
            if (HasFatalFailure()) return;
        }
    }
}

// A raw deflate stream whose first block stores `stored` bytes and whose
// rest compresses `data` at level 6: the stored block moves where the
// compressed symbols meet the 2048-byte input chunks, byte by byte.
Bytes DeflateBehindStoredBytes(const Bytes& prefix, const Bytes& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 0, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(prefix.size() + data.size())) + 4096);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    z.next_in = const_cast<Bytes::value_type*>(prefix.data());
    z.avail_in = static_cast<uInt>(prefix.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(deflateParams(&z, 6, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST_P(InflateZlib, EveryChunkBoundary) {
    // The compressed part takes more than one chunk, so the first chunk
    // boundary falls at each of its 2048 byte positions in turn (and the
    // second one at others), with symbols starting at every bit.
    const Bytes data = Make(Kind::Text, 12000, 11);
    const Bytes filler = Make(Kind::Random, 2048, 12);
    for (std::size_t stored = 0; stored < 2048; ++stored) {
        SCOPED_TRACE(testing::Message() << stored << " stored bytes first");
        const Bytes prefix(filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(stored));
        Bytes expected = prefix;
        expected.insert(expected.end(), data.begin(), data.end());
        ExpectDecodes(DeflateBehindStoredBytes(prefix, data), expected, stored % 3 == 0);
        if (HasFatalFailure()) return;
    }
}

} // namespace
