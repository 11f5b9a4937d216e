// Placeholder until inflate lands.
#include "decoders.h"
#include "packdefs.h"
int Inflate() { return uzMethodUnsupported; }
