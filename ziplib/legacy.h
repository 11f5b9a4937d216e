// The steps of explode, unshrink and unreduce that have names of their own.
// The decoders themselves are declared in decoders.h.
#pragma once

#include <cstdint>

// Reads one run-length coded list of code lengths (explode) into the first
// `expected` entries of lengths. Answers uzOk or uzCorrupt.
int ReadCodeLengths(std::uint16_t* lengths, int expected);

// Unshrink's staging of output bytes in Window[0..766].
bool PutShrunkByte(std::uint8_t byte);
bool PutShrunkBytes(const std::uint8_t* bytes, int count);
bool FlushShrunkBytes();

// Unshrink's partial clearing: frees the codes that are no other code's prefix.
void ClearLeafCodes();

// Reads unreduce's 256 follower sets and their sizes.
void ReadFollowerSets(std::uint16_t (*followers)[64], std::uint8_t* sizes);
