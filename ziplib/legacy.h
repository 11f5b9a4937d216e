// The steps of explode and unreduce that have names of their own.
// The decoders themselves are declared in decoders.h.
#pragma once

#include <cstdint>

class BitReader;

// Reads one run-length coded list of code lengths (explode) into the first
// `expected` entries of lengths. Answers uzOk or uzCorrupt.
int ReadCodeLengths(std::uint16_t* lengths, int expected);

// Unreduce's decoding table: one row per preceding byte, one entry for each
// value of the next seven input bits (a flag bit and up to six index bits).
constexpr unsigned FollowerRowSize = 128;
constexpr unsigned FollowerTableSize = 256 * FollowerRowSize;

// Reads unreduce's 256 follower sets and their sizes into a zero-filled
// table of FollowerTableSize bytes.
void ReadFollowerSets(BitReader& in, std::uint8_t* rows, std::uint8_t* sizes);
