// The steps of explode and unreduce that have names of their own.
// The decoders themselves are declared in decoders.h.
#pragma once

#include <cstdint>

class BitReader;

// Reads one run-length coded list of code lengths (explode) into the first
// `expected` entries of lengths. Answers uzOk or uzCorrupt.
int ReadCodeLengths(std::uint16_t* lengths, int expected);

// Reads unreduce's 256 follower sets and their sizes.
void ReadFollowerSets(BitReader& in, std::uint16_t (*followers)[64], std::uint8_t* sizes);
