// The decoders the driver dispatches to. Each takes its input and gives its
// output only through Decoder (unzip.h) and returns a uz result code.
#pragma once

int CopyStored();              // method 0
int ExpandShrunk();            // method 1
int ExpandReduced(int method); // methods 2 to 5
int ExpandImploded();          // method 6
int Inflate();                 // method 8

// Answered by a decoder's one-step routines while the entry goes on; every
// other answer is the uz result that ends it.
constexpr int KeepDecoding = -1000;

// Inflate's decoding loops are built twice: with the BMI2 instructions, run
// when the processor has them, and plain, for every other processor.
// Fastest (the default) picks by the processor; Plain runs the plain loops on
// any processor, so that tests cover both.
enum class InflateLoop { Fastest, Plain };
void SelectInflateLoop(InflateLoop loop);
