// Builds deflate streams by hand for tests: header fields and extra bits go
// in least significant bit first, prefix codes most significant bit first,
// exactly as a compressor writes them. Nothing here checks that a stream is
// valid: tests use it to make broken ones too.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace deflatetest {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
  public:
    // `count` bits of `value`, least significant first.
    BitWriter& Bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            PutBit((value >> i) & 1u);
        return *this;
    }
    // A prefix code of `length` bits, most significant first.
    BitWriter& Code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            PutBit((code >> i) & 1u);
        return *this;
    }
    BitWriter& Code(const std::pair<std::uint32_t, int>& code) {
        return Code(code.first, code.second);
    }
    // Zero bits up to the next byte boundary.
    BitWriter& AlignToByte() {
        while (used_ != 0)
            PutBit(0);
        return *this;
    }
    // Whole bytes; the writer must stand on a byte boundary.
    BitWriter& Raw(const Bytes& bytes) {
        if (used_ != 0) throw std::logic_error("raw bytes off a byte boundary");
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The stream, its last byte padded with zeros.
    Bytes Finish() {
        AlignToByte();
        return bytes_;
    }

  private:
    void PutBit(std::uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_));
        used_ = (used_ + 1) & 7;
    }

    Bytes bytes_;
    int used_ = 0;
};

// Canonical codes of a list of code lengths: {code, length} per symbol, the
// code most significant bit first; symbols of length 0 get {0, 0}.
inline std::vector<std::pair<std::uint32_t, int>> CanonicalCodes(const std::vector<int>& lengths) {
    int counts[17] = {};
    for (int length : lengths)
        ++counts[length];
    counts[0] = 0;
    std::uint32_t next[17] = {};
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code = (code + counts[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<std::pair<std::uint32_t, int>> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = {next[lengths[s]]++, lengths[s]};
    return codes;
}

// The fixed literal/length and distance codes.
inline std::pair<std::uint32_t, int> FixedLiteralCode(int symbol) {
    if (symbol < 144) return {0x30u + symbol, 8};
    if (symbol < 256) return {0x190u + (symbol - 144), 9};
    if (symbol < 280) return {static_cast<std::uint32_t>(symbol - 256), 7};
    return {0xC0u + (symbol - 280), 8};
}
inline std::pair<std::uint32_t, int> FixedDistanceCode(int code) {
    return {static_cast<std::uint32_t>(code), 5};
}

// A length 3..258 or distance 1..32768 as its symbol (257.. or 0..), extra
// bit count and extra bits value.
struct CodedValue {
    int Symbol;
    int ExtraBits;
    std::uint32_t Extra;
};
inline CodedValue LengthSymbol(int length) {
    static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int k = 28;
    while (base[k] > length)
        --k;
    return {257 + k, extra[k], static_cast<std::uint32_t>(length - base[k])};
}
inline CodedValue DistanceSymbol(int distance) {
    static const int base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int k = 29;
    while (base[k] > distance)
        --k;
    const int extra = k < 4 ? 0 : k / 2 - 1;
    return {k, extra, static_cast<std::uint32_t>(distance - base[k])};
}

// Fixed-code block content.
inline void FixedLiteral(BitWriter& out, int symbol) {
    out.Code(FixedLiteralCode(symbol));
}
inline void FixedMatch(BitWriter& out, int length, int distance) {
    const CodedValue l = LengthSymbol(length);
    out.Code(FixedLiteralCode(l.Symbol)).Bits(l.Extra, l.ExtraBits);
    const CodedValue d = DistanceSymbol(distance);
    out.Code(FixedDistanceCode(d.Symbol)).Bits(d.Extra, d.ExtraBits);
}

// One step of a dynamic header's code-length sequence: a length 0..15, or a
// repeat symbol 16, 17 or 18 with its extra bits value.
struct CodeLengthStep {
    int Symbol;
    std::uint32_t Extra = 0;
};

// Every length written as itself, no repeats.
inline std::vector<CodeLengthStep> LiteralSteps(const std::vector<int>& lengths) {
    std::vector<CodeLengthStep> steps;
    for (int length : lengths)
        steps.push_back({length, 0});
    return steps;
}

// A complete code-length code over all 19 symbols: 0..12 get 4 bits, 13..18
// get 5 (13/16 + 6/32 = 1).
inline std::vector<int> EveryCodeLengthSymbol() {
    std::vector<int> lengths(19, 4);
    for (int s = 13; s < 19; ++s)
        lengths[s] = 5;
    return lengths;
}

// Writes a dynamic block header: the block header bits, the three counts,
// the code-length code (all 19 entries in their transmission order) and the
// code-length steps coded with it.
inline void DynamicHeader(BitWriter& out, bool last, int literalCount, int distanceCount,
                          const std::vector<CodeLengthStep>& steps,
                          const std::vector<int>& codeLengthLengths = EveryCodeLengthSymbol()) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    out.Bits(last ? 1 : 0, 1);       // BFINAL
    out.Bits(2, 2);                  // BTYPE: dynamic codes
    out.Bits(literalCount - 257, 5); // HLIT
    out.Bits(distanceCount - 1, 5);  // HDIST
    out.Bits(19 - 4, 4);             // HCLEN: all 19 code-length lengths follow
    for (int symbol : order)
        out.Bits(codeLengthLengths[symbol], 3); // code-length code lengths, 3 bits each
    const auto codes = CanonicalCodes(codeLengthLengths);
    for (const CodeLengthStep& step : steps) {
        out.Code(codes[step.Symbol]);
        if (step.Symbol == 16)
            out.Bits(step.Extra, 2); // repeat previous 3..6 times
        else if (step.Symbol == 17)
            out.Bits(step.Extra, 3); // 3..10 zeros
        else if (step.Symbol == 18)
            out.Bits(step.Extra, 7); // 11..138 zeros
    }
}

} // namespace deflatetest
