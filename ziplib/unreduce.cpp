// Placeholder until unreduce lands.
#include "decoders.h"
#include "packdefs.h"
int ExpandReduced(int) { return uzMethodUnsupported; }
