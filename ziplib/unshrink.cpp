// Placeholder until unshrink lands.
#include "decoders.h"
#include "packdefs.h"
int ExpandShrunk() { return uzMethodUnsupported; }
