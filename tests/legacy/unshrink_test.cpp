// Unshrink on hand-made shrunk streams: the undefined-code rule, the control
// codes, partial clearing and code reuse, a full table, damaged prefix chains
// and entries whose size leaves no room for a code.
#include "LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace legacytest;

constexpr int Unsupported = uzMethodUnsupported;

// Codes as a shrinking compressor sends them: least significant bit first,
// 9 bits wide until the control sequence 256,1 widens them.
class ShrunkStream {
  public:
    ShrunkStream& Code(int code) {
        bits_.Put(std::uint32_t(code), width_);
        return *this;
    }
    ShrunkStream& Text(const std::string& text) {
        for (unsigned char c : text)
            Code(c);
        return *this;
    }
    ShrunkStream& Widen() {
        Code(256).Code(1);
        ++width_;
        return *this;
    }
    ShrunkStream& Clear() { return Code(256).Code(2); }
    const Bytes& Data() const { return bits_.Data(); }

  private:
    BitWriter bits_;
    int width_ = 9;
};

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

EntrySpec ShrunkEntry(const Bytes& data, const Bytes& expected) {
    EntrySpec entry;
    entry.Method = 1;
    entry.Data = data;
    entry.UncompressedSize = std::uint32_t(expected.size());
    entry.Crc = Crc32Of(expected);
    return entry;
}

// Bytes after a hand-made stream: enough that its codes are read while more
// than a word of input is left.
constexpr const char* Trailer = "0123456789abcdefghij";

// Extracts the stream as a shrunk entry that declares `text`, and checks
// that the entry succeeds and gives `text`.
void ExpectExpandsTo(const ShrunkStream& stream, const std::string& text) {
    ScratchFolder folder;
    Bytes output;
    EXPECT_EQ(ExtractSingle(folder, ShrunkEntry(stream.Data(), AsBytes(text)), &output), uzOk);
    EXPECT_EQ(std::string(output.begin(), output.end()), text);
}

struct StreamCase {
    const char* Name;
    ShrunkStream Stream;
    std::string Expected;
};

TEST(Unshrink, ExpandsHandMadeStreams) {
    const std::vector<StreamCase> cases = {
        {"plain bytes", ShrunkStream().Text("hello"), "hello"},
        {"a defined code", ShrunkStream().Text("ab").Code(257), "abab"},
        // 257 is the head of the free list: the previous string and its first byte.
        {"code equal to the head", ShrunkStream().Text("a").Code(257), "aaa"},
        {"code string grows", ShrunkStream().Text("ab").Code(257).Code(259), "abababa"},
        // 300 is free but not the head: expanded the same way, no error.
        {"any free code", ShrunkStream().Text("xy").Code(300), "xyyy"},
        // The first code is written as its low 8 bits, whatever it is.
        {"first code above 255", ShrunkStream().Code(0x141).Text("b"), "Ab"},
        // A clear before any table code is defined changes nothing.
        {"clear before any code", ShrunkStream().Text("a").Clear().Text("b").Code(257), "abab"},
        // Leaves 258..261 are freed and reused in ascending order, then the
        // old head 262; the prefix 257 survives the clear.
        {"reuse order after a clear",
         ShrunkStream()
             .Text("abcd")
             .Code(257)
             .Text("x")
             .Clear()
             .Text("efghi")
             .Code(262)
             .Code(258)
             .Code(261)
             .Code(257),
         "abcdabxefghihixeghab"},
        // After the first clear 259 is defined above the head (258). A second
        // clear must see that 259 still needs 257 and that 259 is a leaf.
        {"second clear with codes above the head",
         ShrunkStream()
             .Text("ab")
             .Code(257)
             .Text("c")
             .Code(259)
             .Text("d")
             .Clear()
             .Clear()
             .Text("e")
             .Code(257)
             .Code(258),
         "ababcabcdeabde"},
        {"wider codes", ShrunkStream().Text("q").Widen().Widen().Text("rs").Code(258), "qrsrs"},
        // A code is expanded by copying the string it last stood for; after
        // a clear that must still be the string the table gives.
        // 258 has the free code 300 as its prefix: the walk takes 300's suffix,
        // never set (0), and the low byte of its link (-301).
        {"prefix never defined", ShrunkStream().Text("a").Code(300).Text("b").Code(258),
         std::string("aaab\xD3") + '\0' + "b"},
        // 257 ("ab") is freed; used at once it is the head: "b" and its first byte.
        {"undefined head right after a clear",
         ShrunkStream().Text("ab").Clear().Code(257).Code(257).Code(258), "abbbbbbbb"},
        // The previous code 257 is freed by the clear and is the head: its
        // expansion walks the freed entry, whose link (-258) gives the byte 0xFE.
        {"previous code freed by the clear", ShrunkStream().Text("abc").Code(257).Clear().Code(257),
         std::string("abcab\xFE") + "ba"},
        // 257 was "xy"; freed and redefined as "pq" it must not give "xy" again.
        {"freed code redefined",
         ShrunkStream().Text("xy").Code(257).Text("z").Clear().Text("pq").Code(257).Code(258).Code(
             259),
         "xyxyzpqxyzppq"},
        // After the clear 300 is free but not the head: the previous string
        // and its first byte, while 258 gets defined.
        {"free code other than the head after a clear",
         ShrunkStream().Text("ab").Code(257).Text("c").Clear().Code(300).Text("d").Code(258),
         "ababcccdcc"},
        // 257 and 259 stay as prefixes of 259 and 260; the leaves are reused.
        {"prefixes kept, leaves reused",
         ShrunkStream()
             .Text("abc")
             .Code(257)
             .Code(259)
             .Code(260)
             .Clear()
             .Text("z")
             .Code(257)
             .Code(258)
             .Code(259)
             .Code(260)
             .Code(261),
         "abcabcaabczabzazcazaabz"},
    };
    // Each stream once as it is, where its codes are read near the entry's
    // end, and once followed by bytes, so that they are read a word at a time.
    for (const StreamCase& c : cases) {
        for (const std::string& trailer : {std::string(), std::string(Trailer)}) {
            SCOPED_TRACE(std::string(c.Name) + (trailer.empty() ? "" : ", then more bytes"));
            ShrunkStream stream = c.Stream;
            stream.Text(trailer);
            const std::string text = c.Expected + trailer;
            ExpectExpandsTo(stream, text);
        }
    }
}

TEST(Unshrink, RefusesDamagedStreamsAndLeavesNoFile) {
    ShrunkStream widest = ShrunkStream().Text("a");
    for (int i = 0; i < 4; ++i)
        widest.Widen();
    widest.Text("b").Code(256).Code(1); // 256,1 at width 13

    // 300 is used before it is defined, so 258 gets 300 as its prefix; once
    // 300 is defined with 258 as its own prefix the chain runs in a circle.
    ShrunkStream circle = ShrunkStream().Text("a").Code(300).Text("b");
    for (int i = 0; i < 40; ++i)
        circle.Text("c");
    circle.Code(258).Text("d").Code(300);

    const std::vector<StreamCase> cases = {
        {"sub-code 0", ShrunkStream().Text("ab").Code(256).Code(0).Text("c"), ""},
        {"sub-code 3", ShrunkStream().Text("ab").Code(256).Code(3).Text("c"), ""},
        {"widen past 13 bits", widest, ""},
        {"circular prefix chain", circle, ""},
        // The previous code 257, freed by the clear, becomes its own prefix.
        {"previous code freed by a clear, then its circle",
         ShrunkStream().Text("abc").Code(257).Clear().Code(257).Code(259).Code(257), ""},
    };
    for (const StreamCase& c : cases) {
        for (const std::string& trailer : {std::string(), std::string(Trailer)}) {
            SCOPED_TRACE(std::string(c.Name) + (trailer.empty() ? "" : ", then more bytes"));
            ShrunkStream stream = c.Stream;
            stream.Text(trailer);
            ScratchFolder folder;
            Bytes output;
            EXPECT_EQ(ExtractSingle(folder, ShrunkEntry(stream.Data(), AsBytes("abc")), &output),
                      uzCorrupt);
            EXPECT_FALSE(OutputExists(folder));
        }
    }
}

// A run of one byte sent as strings of 1, 2, 3 ... bytes (each code the
// head of the free list, so each the previous string and its first byte),
// after a clear that frees every code of the bytes before it. The bytes
// before move the strings' ends across the 767-byte staging area's end and
// the control codes across the end of the first 2048-byte input chunk
// (16384 bits: 1820 codes of 9 bits, 1638 of 10), at every bit offset.
TEST(Unshrink, StringsAndControlCodesAcrossStagingAndInputEnds) {
    struct RunCase {
        int Before; // bytes sent as plain codes first
        bool Widen; // widen to 10 bits before the clear
    };
    std::vector<RunCase> cases;
    for (int before = 1; before <= 17; ++before)
        cases.push_back({before, before % 2 == 0});
    for (int before = 1812; before <= 1822; ++before)
        cases.push_back({before, false});
    for (int before = 1812; before <= 1822; ++before)
        cases.push_back({before, true});
    constexpr int Strings = 70; // 2485 bytes: strings up to 70 bytes, over three flushes

    for (const RunCase& c : cases) {
        SCOPED_TRACE("bytes before: " + std::to_string(c.Before) + (c.Widen ? ", widened" : ""));
        std::string text;
        for (int i = 0; i < c.Before; ++i)
            text += char('a' + i % 23);
        ShrunkStream stream = ShrunkStream().Text(text);
        if (c.Widen) stream.Widen();
        // "x" defines 257; 258, 259 ... are each the head when sent.
        stream.Clear().Text("x");
        text += 'x';
        for (int n = 2; n <= Strings; ++n) {
            stream.Code(256 + n);
            text += std::string(std::size_t(n), 'x');
        }
        // Short strings again and again (258..264 are 2..8 bytes), then 257,
        // whose entry sits right after the staging area.
        for (int i = 0; i < 300; ++i) {
            stream.Code(258 + i % 7);
            text += std::string(std::size_t(2 + i % 7), 'x');
        }
        stream.Code(257);
        text += text[std::size_t(c.Before) - 1];
        text += 'x';
        ExpectExpandsTo(stream, text);
    }
}

// A code defined long ago expands from the table alone, however much output
// came since: the filler puts the first reuse of 257 (written at position 6)
// 32767, 32768, 32769 and more bytes behind, across the window's size.
TEST(Unshrink, CodesWhoseStringLeftTheHistory) {
    for (int filler : {32760, 32761, 32762, 32763, 40000}) {
        SCOPED_TRACE("filler " + std::to_string(filler));
        ShrunkStream stream = ShrunkStream().Text("abcdef");
        // 257 "ab", 259 "cd"; 263 is "abc" and 264 "cda".
        stream.Code(257).Code(259).Code(263);
        std::string expected = "abcdefabcdabc";
        // The filler fills the table (no code above 511 is sent, so the width
        // stays 9).
        for (int i = 0; i < filler; ++i) {
            const char c = char('g' + (i * 7 + i / 26) % 19);
            stream.Text(std::string(1, c));
            expected += c;
        }
        // 257 again; 263 through 257, expanded just before; 264 through 259.
        stream.Code(257).Code(263).Code(264).Code(259);
        expected += "ababccdacd";

        ExpectExpandsTo(stream, expected);
    }
}

// 7936 codes fill the table; the last one, 8192, is defined although no
// 13-bit code can name it. A full table adds nothing, and a clear frees
// every leaf, 8192 included, so that 257 is the next code again.
TEST(Unshrink, FillsTheWholeTableAndClearsIt) {
    ShrunkStream stream = ShrunkStream().Text("a");
    for (int i = 0; i < 4; ++i)
        stream.Widen();
    std::string expected = "a";
    for (int i = 0; i < 7936; ++i) {
        const char c = char('a' + i % 26);
        stream.Text(std::string(1, c));
        expected += c;
    }
    // 8191 was defined from the 7935th and 7936th codes (indices 7934, 7935).
    stream.Code(8191);
    expected += expected.substr(7934, 2);
    stream.Text("q").Clear().Text("yz").Code(257).Code(258);
    expected += "qyzqyyz";

    ExpectExpandsTo(stream, expected);
}

// What a well-formed stream means, table by table: each code sent after the
// first defines the lowest free code as the previous string and the first
// byte of this one; a clear frees every code that is no code's prefix.
// Sends only bytes and defined codes, and writes the stream as it goes.
class CodeTableModel {
  public:
    CodeTableModel() {
        for (int code = 257; code <= 8192; ++code)
            free_.insert(code);
    }
    // The lowest free code: the one the next code sent defines.
    int NextCode() const { return free_.empty() ? 8193 : *free_.begin(); }
    void Send(int code) {
        const std::string string =
            code < 256 ? std::string(1, char(code)) : defined_.at(code).second;
        if (!output_.empty() && !free_.empty()) {
            const int added = NextCode();
            free_.erase(added);
            defined_[added] = {previous_, PreviousString() + string[0]};
        }
        stream_.Code(code);
        output_ += string;
        previous_ = code;
    }
    void Clear() {
        std::set<int> prefixes;
        for (const auto& [code, entry] : defined_)
            prefixes.insert(entry.first);
        for (auto it = defined_.begin(); it != defined_.end();) {
            if (prefixes.count(it->first) != 0) {
                ++it;
                continue;
            }
            free_.insert(it->first);
            it = defined_.erase(it);
        }
        stream_.Clear();
    }
    void Widen() { stream_.Widen(); }
    const ShrunkStream& Stream() const { return stream_; }
    const std::string& Output() const { return output_; }

  private:
    std::string PreviousString() const {
        return previous_ < 256 ? std::string(1, char(previous_)) : defined_.at(previous_).second;
    }
    ShrunkStream stream_;
    std::map<int, std::pair<int, std::string>> defined_; // code: prefix, string
    std::set<int> free_;
    std::string output_;
    int previous_ = 0;
};

// A full table whose kept prefixes lie at the first and last codes of
// 64-code stretches and far apart, cleared and filled again: the freed codes
// come back in ascending order over the whole table, around the kept ones,
// and the kept ones keep their strings.
TEST(Unshrink, AClearedFullTableIsReusedInAscendingOrder) {
    const std::set<int> kept = {257, 320, 321, 384, 385, 1000, 4095, 4096, 8128, 8129, 8190};
    CodeTableModel model;
    int turn = 0;
    const auto nextByte = [&turn] { return 'a' + (turn * 7 + turn / 26) % 26; };
    model.Send('a');
    for (int i = 0; i < 4; ++i)
        model.Widen();
    // A kept code is sent as soon as it is defined; the code defined after
    // it then has it as prefix.
    while (model.NextCode() <= 8192) {
        const int latest = model.NextCode() - 1;
        model.Send(kept.count(latest) != 0 ? latest : nextByte());
        ++turn;
    }
    model.Clear();
    while (model.NextCode() <= 8192) {
        model.Send(nextByte());
        ++turn;
    }
    // Codes on both sides of the kept ones (8192, the last, has no 13-bit
    // number).
    for (int code : {258,  319,  320,  321,  322,  383,  384,  385,  386,  999,  1000, 1001,
                     4094, 4095, 4096, 4097, 8127, 8128, 8129, 8130, 8189, 8190, 8191})
        model.Send(code);

    ExpectExpandsTo(model.Stream(), model.Output());
}

TEST(Unshrink, OutputLongerThanTheStagingAreaArrivesWhole) {
    // Far more than the 767 bytes that one flush of the staging area takes.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += char('A' + (i * 7) % 23);
    ShrunkStream plain = ShrunkStream().Text(text);
    ExpectExpandsTo(plain, text);
}

TEST(Unshrink, SizesThatLeaveNoRoomForACode) {
    struct SizeCase {
        const char* Name;
        Bytes Data;
        std::uint32_t Uncompressed;
        bool Descriptor;
        int Expected;
    };
    const Bytes twoCodes = ShrunkStream().Text("hi").Data();
    const std::vector<SizeCase> cases = {
        // Nothing to decode: an empty file, whose CRC the driver confirms.
        {"empty entry", {}, 0, false, uzOk},
        {"no data for a non-empty entry", {}, 2, false, uzCorrupt},
        {"one byte cannot hold a 9-bit code", {0x41}, 1, false, uzCorrupt},
        // Without a size the end of shrunk data cannot be found.
        {"sizes in a data descriptor", twoCodes, 2, true, Unsupported},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchFolder folder;
        EntrySpec entry;
        entry.Method = 1;
        entry.Data = c.Data;
        entry.UncompressedSize = c.Uncompressed;
        entry.Crc = c.Uncompressed == 2 ? Crc32Of(AsBytes("hi")) : 0;
        entry.SizesInDescriptor = c.Descriptor;
        Bytes output;
        EXPECT_EQ(ExtractSingle(folder, entry, &output), c.Expected);
        EXPECT_EQ(OutputExists(folder), c.Expected == uzOk);
    }
}

#ifndef _WIN32
TEST(Unshrink, HonoursAnAbort) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += char(i * 31 % 251);
    const ShrunkStream stream = ShrunkStream().Text(text);
    SetProgressObserver(AbortAtFirstProgress, nullptr);
    ScratchFolder folder;
    Bytes output;
    const int result =
        ExtractSingle(folder, ShrunkEntry(stream.Data(), AsBytes(text)), &output, 1, 7);
    SetProgressObserver(nullptr, nullptr);
    EXPECT_EQ(result, uzAborted);
    EXPECT_FALSE(OutputExists(folder));
}
#endif

} // namespace
