// Unreduce on hand-made reduced streams for all four factors: the escape
// byte, matches of every reach, follower sets, the 16384-byte history, and
// input that runs out or an abort in the middle of an entry.
#include "LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace legacytest;

// Writes reduced data: follower sets first, then each byte through the set of
// the byte before it. Expected() is what the data expand to, built the plain
// way (a linear history in which bytes before the start read as zeros).
class ReducedStream {
  public:
    explicit ReducedStream(int method) : factor_(method - 1) {}

    ReducedStream& Followers(int byte, std::vector<std::uint8_t> set) {
        sets_[std::size_t(byte)] = std::move(set);
        return *this;
    }
    ReducedStream& Literal(std::uint8_t byte) {
        if (byte == 144)
            Code(144).Code(0);
        else
            Code(byte);
        expected_.push_back(byte);
        return *this;
    }
    ReducedStream& Text(const std::string& text) {
        for (unsigned char c : text)
            Literal(c);
        return *this;
    }
    // A match of length 3.. and distance 1.., split into the escape, V, an
    // extra length byte when the length field is full, and the distance byte.
    ReducedStream& Match(int distance, int length) {
        const int lengthMask = 0xFF >> factor_;
        const int field = std::min(length - 3, lengthMask);
        const int v = (((distance - 1) >> 8) << (8 - factor_)) | field;
        Code(144).Code(std::uint8_t(v));
        if (field == lengthMask) Code(std::uint8_t(length - 3 - lengthMask));
        Code(std::uint8_t((distance - 1) & 0xFF));
        for (int i = 0; i < length; ++i) {
            const std::ptrdiff_t from = std::ptrdiff_t(expected_.size()) - distance;
            expected_.push_back(from >= 0 ? expected_[std::size_t(from)] : 0);
        }
        return *this;
    }
    // One coded byte taken from the set by an index of the caller's choice,
    // also one at or beyond the set's size.
    ReducedStream& Index(int index, std::uint8_t expectedByte) {
        codes_.push_back(Pending{true, std::uint8_t(index)});
        expected_.push_back(expectedByte);
        return *this;
    }

    Bytes Data() const {
        BitWriter bits;
        for (int set = 255; set >= 0; --set) {
            bits.Put(std::uint32_t(sets_[std::size_t(set)].size()), 6);
            for (std::uint8_t follower : sets_[std::size_t(set)])
                bits.Put(follower, 8);
        }
        std::uint8_t previous = 0;
        for (const Pending& p : codes_) {
            const std::vector<std::uint8_t>& set = sets_[previous];
            if (p.ByIndex) {
                bits.Put(0, 1);
                bits.Put(p.Value, IndexWidth(set.size()));
                previous = p.Value < set.size() ? set[p.Value] : 0;
                continue;
            }
            const auto found = std::find(set.begin(), set.end(), p.Value);
            if (set.empty()) {
                bits.Put(p.Value, 8);
            } else if (found == set.end()) {
                bits.Put(1, 1);
                bits.Put(p.Value, 8);
            } else {
                bits.Put(0, 1);
                bits.Put(std::uint32_t(found - set.begin()), IndexWidth(set.size()));
            }
            previous = p.Value;
        }
        return bits.Data();
    }
    const Bytes& Expected() const { return expected_; }

  private:
    struct Pending {
        bool ByIndex;
        std::uint8_t Value;
    };
    static int IndexWidth(std::size_t size) {
        int width = 1;
        while ((std::size_t(1) << width) < size)
            ++width;
        return width;
    }
    ReducedStream& Code(std::uint8_t x) {
        codes_.push_back(Pending{false, x});
        return *this;
    }

    int factor_;
    std::array<std::vector<std::uint8_t>, 256> sets_;
    std::vector<Pending> codes_;
    Bytes expected_;
};

EntrySpec ReducedEntry(int method, const Bytes& data, const Bytes& expected) {
    EntrySpec entry;
    entry.Method = std::uint16_t(method);
    entry.Data = data;
    entry.UncompressedSize = std::uint32_t(expected.size());
    entry.Crc = Crc32Of(expected);
    return entry;
}

void ExpectExpands(const ReducedStream& stream, int method) {
    ScratchFolder folder;
    Bytes output;
    EXPECT_EQ(
        ExtractSingle(folder, ReducedEntry(method, stream.Data(), stream.Expected()), &output),
        uzOk);
    EXPECT_EQ(output, stream.Expected());
}

TEST(Unreduce, EscapeAndMatchesForEveryFactor) {
    const int longestDistance[] = {0, 0, 512, 1024, 2048, 4096};
    const int longestMatch[] = {0, 0, 385, 321, 289, 273};
    for (int method = 2; method <= 5; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        ReducedStream stream(method);
        stream.Text("abc").Literal(144).Text("d"); // 144,0 is one byte 144
        stream.Match(1, 10);                       // repeats the last byte
        stream.Match(5, 4);                        // overlapping pattern
        std::string filler;
        for (int i = 0; i < 5000; ++i)
            filler += char('A' + (i * 13) % 26);
        stream.Text(filler);
        stream.Match(longestDistance[method], longestMatch[method]);
        stream.Match(300, 20 + 0xFF / (1 << (method - 1))); // reads the extra length byte
        stream.Match(100, 4);
        ExpectExpands(stream, method);
    }
}

TEST(Unreduce, FollowerSets) {
    // Byte 0 (the start) has three followers; 'x' has one, which still costs
    // one index bit; index 3 lies beyond the set of byte 0 and yields 0.
    ReducedStream stream(3);
    stream.Followers(0, {'x', 'y', 'z'}).Followers('x', {'q'}).Followers('q', {'r', 's'});
    stream.Index(1, 'y');
    stream.Text("x").Index(3, 0).Text("xqsxq");
    stream.Literal(144).Text("w");
    ExpectExpands(stream, 3);
}

TEST(Unreduce, MatchesBeforeTheFirstByteAndAcrossTheHistoryEnd) {
    for (int method = 2; method <= 5; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        ReducedStream stream(method);
        stream.Text("a").Match(200, 40); // reaches before the entry: zeros
        // Enough output for the 16384-byte history to wrap twice, with matches
        // whose source lies beyond the write position in the wrapped history.
        unsigned seed = 7;
        while (stream.Expected().size() < 40000) {
            seed = seed * 1103515245u + 12345u;
            if (seed % 3 == 0) {
                stream.Literal(std::uint8_t(seed >> 16));
            } else {
                const int reach = 256 << (method - 2);
                stream.Match(1 + int((seed >> 8) % unsigned(reach * 2 - 1)),
                             4 + int((seed >> 4) % 60));
            }
        }
        ExpectExpands(stream, method);
    }
}

// Long streams of every kind of coded byte (a follower, a raw byte after a
// set or after an empty one, an index beyond the set, the escape byte, matches
// with and without the extra length byte), shifted by a few leading bytes so
// that the ends of the 2048-byte input chunks and of the 16384-byte history
// fall at every point of a byte's coding and of an escape sequence.
TEST(Unreduce, EveryCodingAcrossChunkAndHistoryEnds) {
    const std::vector<std::uint8_t> vowels = {'a', 'e', 'i', 'o', 'u'};
    for (int method = 2; method <= 5; ++method) {
        for (int shift = 0; shift < 6; ++shift) {
            SCOPED_TRACE("method " + std::to_string(method) + ", shift " + std::to_string(shift));
            ReducedStream stream(method);
            // Letters follow letters; digits have empty sets; the escape byte
            // is followed by the usual V bytes and 0.
            for (int letter = 'a'; letter <= 'z'; ++letter) {
                std::vector<std::uint8_t> set(vowels);
                for (int k = 0; k < letter % 40; ++k)
                    set.push_back(std::uint8_t('a' + (letter + k * 3) % 26));
                stream.Followers(letter, set);
            }
            stream.Followers(144, {0, 1, 0x21, 0x42, 0xFF});
            stream.Followers(0, {'a', 'b', 'c'});
            for (int i = 0; i < shift; ++i)
                stream.Literal('x');
            const int lengthMask = 0xFF >> (method - 1);
            const int reach = 256 << (method - 1);
            unsigned seed = 12345u + unsigned(method * 10 + shift);
            while (stream.Expected().size() < 60000) {
                seed = seed * 1103515245u + 12345u;
                const unsigned pick = (seed >> 16) % 16;
                if (pick < 6) {
                    stream.Literal(std::uint8_t('a' + (seed >> 20) % 26));
                } else if (pick < 8) {
                    stream.Literal(std::uint8_t('0' + (seed >> 20) % 10));
                } else if (pick == 8) {
                    stream.Literal(144);
                } else if (pick == 9) {
                    stream.Literal(std::uint8_t(seed >> 8)); // often raw after its set
                } else if (pick == 10) {
                    stream.Literal('a').Index(31, 0); // beyond the 22 bytes of the set of 'a'
                } else {
                    // Length 3 at a distance up to 256 would read as 144,0.
                    const int length = pick == 11 ? 3 + lengthMask + int((seed >> 4) % 40)
                                                  : 4 + int((seed >> 4) % 20);
                    stream.Match(1 + int((seed >> 8) % unsigned(reach)), length);
                }
            }
            ExpectExpands(stream, method);
        }
    }
}

TEST(Unreduce, MatchPastTheDeclaredSizeIsCorrupt) {
    ReducedStream stream(5);
    stream.Text("ab").Match(2, 30);
    EntrySpec entry = ReducedEntry(5, stream.Data(), stream.Expected());
    entry.UncompressedSize = 5;
    ScratchFolder folder;
    Bytes output;
    // The decoder copies the match whole; the driver holds the entry to its
    // declared size and refuses it.
    EXPECT_EQ(ExtractSingle(folder, entry, &output), uzCorrupt);
    EXPECT_FALSE(OutputExists(folder));
}

TEST(Unreduce, DataThatRunOutAreAnInputError) {
    ReducedStream stream(2);
    stream.Text("the data stop long before the declared size");
    EntrySpec entry = ReducedEntry(2, stream.Data(), stream.Expected());
    entry.UncompressedSize = 100000; // nothing follows the data but the directory
    ScratchFolder folder;
    Bytes output;
    EXPECT_EQ(ExtractSingle(folder, entry, &output), uzInputError);
    EXPECT_FALSE(OutputExists(folder));
}

#ifndef _WIN32
TEST(Unreduce, HonoursAnAbort) {
    ReducedStream stream(4);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += char(i * 31 % 251);
    stream.Text(text);
    SetProgressObserver(AbortAtFirstProgress, nullptr);
    ScratchFolder folder;
    Bytes output;
    const int result =
        ExtractSingle(folder, ReducedEntry(4, stream.Data(), stream.Expected()), &output, 1, 7);
    SetProgressObserver(nullptr, nullptr);
    EXPECT_EQ(result, uzAborted);
    EXPECT_FALSE(OutputExists(folder));
}
#endif

} // namespace
