// The bit reader every decoder uses.
//
// A decoder takes over the bit reader of Decoder (BitBuf, BitCount, InPos)
// into a BitReader for the time of its loop: the bits then live in a 64-bit
// register instead of the process-wide record, and the reader hands them back
// when it goes. Vocabulary, as everywhere in the library:
//
//   Need(n)   make sure at least n bits (n <= 32) are in the buffer
//   Peek()    the buffer; its low n bits are the next n input bits
//   Drop(n)   remove n bits from the bottom
//   Take(n)   Need, Peek, Drop in one (n <= 16)
//
// Need takes input exactly as NeedBits does: a byte is read only when the
// bits are short, and a new 2048-byte chunk (with its message pump, progress
// report and end-of-input rule) is fetched only when the current one is used
// up. Inside a chunk, Need and the hot loops' FillWord load eight bytes at a
// time; whole bytes taken ahead are handed back to InBuf when the reader goes,
// so the bytes behind the stream (a data descriptor) are where NeedBits would
// have left them.
//
// Bits above the count are either zero or the stream's next bits (those of
// the bytes at the read position), so loading the same bytes again ORs in the
// values already there.
//
// Only the low byte of count_ is the count: DropLowByte subtracts a whole
// table slot, whose low byte is the number of bits to drop, and saves the hot
// loops an instruction per code. Every reading of the count masks it.
#pragma once

#include "littleendian.h"
#include "unzip.h"

#include <cstdint>
#include <cstring>

// 2^n - 1 for n = 0..63.
inline std::uint64_t LowBits(unsigned n) {
    return (std::uint64_t{1} << n) - 1;
}

// The number of the lowest set bit; value is not 0.
inline unsigned CountTrailingZeros(std::uint64_t value) {
    return static_cast<unsigned>(__builtin_ctzll(value));
}

// ---- The bit reader -------------------------------------------------------------

class BitReader {
  public:
    // Bits that one FillWord guarantees.
    static constexpr unsigned WordBits = 56;

    BitReader() { Load(); }
    // Borrows another reader's state for a hot loop: a reader whose address
    // is never taken stays in registers, across calls too. The state goes
    // back to `outer` when this one goes.
    explicit BitReader(BitReader& outer)
        : bits_(outer.bits_), count_(outer.count_), in_(outer.in_), start_(outer.start_),
          end_(outer.end_), outer_(&outer) {}
    ~BitReader() {
        if (outer_ == nullptr) {
            Store();
            return;
        }
        outer_->bits_ = bits_;
        outer_->count_ = count_;
        outer_->in_ = in_;
        outer_->start_ = start_;
        outer_->end_ = end_;
    }
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    // Fills the buffer to at least WordBits bits when the chunk holds eight
    // more bytes; false (and nothing read) otherwise.
    bool FillWord() {
        if (end_ - in_ < 8) return false;
        LoadWord();
        return true;
    }

    // Bytes of the current chunk not yet loaded.
    unsigned BytesLeft() const { return static_cast<unsigned>(end_ - in_); }
    // FillWord for a caller that knows BytesLeft() >= 8.
    void LoadWord() {
        bits_ |= Read64(in_) << (count_ & 63);
        in_ += 7 - ((count_ >> 3) & 7);
        count_ |= WordBits;
    }

    void Need(unsigned n) {
        if (Count() < n && !FillWord()) NeedByBytes(n);
    }
    std::uint64_t Peek() const { return bits_; }
    void Drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    // Drops as many bits as the low byte of `word` says (less than 64): the
    // drop count of a packed table slot, handed over whole.
    void DropLowByte(std::uint32_t word) {
        bits_ >>= (word & 63);
        count_ -= word;
    }
    unsigned Take(unsigned n) {
        Need(n);
        const unsigned value = static_cast<unsigned>(bits_ & LowBits(n));
        Drop(n);
        return value;
    }
    unsigned Count() const { return count_ & 0xFF; }

    // The next whole byte, after the bits of a partly read one are dropped.
    void AlignToByte() { Drop(count_ & 7); }
    // Whole bytes straight from the input once the reader is aligned and its
    // buffer empty; answers how many were copied (at most `wanted`, at least
    // one unless a refill raised a flag).
    unsigned CopyBytes(std::uint8_t* to, unsigned wanted);

  private:
    void Load();
    void Store();
    void NeedByBytes(unsigned n);
    void NextChunk();

    std::uint64_t bits_;         // input bits, next bit in bit 0
    unsigned count_;             // valid bits in bits_ (the low byte only)
    const std::uint8_t* in_;     // next byte of InBuf to load
    const std::uint8_t* start_;  // where this reader began in the current chunk
    const std::uint8_t* end_;    // end of the valid bytes of InBuf
    BitReader* outer_ = nullptr; // the reader this one borrowed from, if any
};

inline void BitReader::Load() {
    bits_ = Decoder.BitBuf;
    count_ = Decoder.BitCount;
    start_ = in_ = Decoder.InBuf + Decoder.InPos;
    end_ = Decoder.InBuf + (Decoder.InLast + 1);
    if (in_ > end_) start_ = in_ = end_;
}

inline void BitReader::Store() {
    // Hand back the whole bytes loaded ahead; those that came in before this
    // reader started may belong to an earlier chunk and stay in the buffer.
    count_ = Count();
    unsigned unread = count_ >> 3;
    const unsigned taken = static_cast<unsigned>(in_ - start_);
    if (unread > taken) unread = taken;
    in_ -= unread;
    count_ -= 8 * unread;
    Decoder.InPos = static_cast<std::int16_t>(in_ - Decoder.InBuf);
    Decoder.BitBuf = static_cast<std::uint32_t>(bits_ & LowBits(count_));
    Decoder.BitCount = static_cast<std::uint8_t>(count_);
}

inline void BitReader::NextChunk() {
    Decoder.InPos = static_cast<std::int16_t>(in_ - Decoder.InBuf);
    RefillInput();
    start_ = in_ = Decoder.InBuf + Decoder.InPos;
    end_ = Decoder.InBuf + (Decoder.InLast + 1);
}

inline void BitReader::NeedByBytes(unsigned n) {
    count_ = Count();
    while (count_ < n) {
        if (in_ >= end_) NextChunk();
        bits_ |= static_cast<std::uint64_t>(*in_++) << count_;
        count_ += 8;
    }
}

inline unsigned BitReader::CopyBytes(std::uint8_t* to, unsigned wanted) {
    if (in_ >= end_) {
        NextChunk();
        if (Decoder.AbortRequested || Decoder.InputExhausted) return 0;
    }
    unsigned run = static_cast<unsigned>(end_ - in_);
    if (run > wanted) run = wanted;
    std::memcpy(to, in_, run);
    in_ += run;
    // The bytes above the (empty) buffer must stay those at the read position.
    bits_ = 0;
    return run;
}
