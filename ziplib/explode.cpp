// Placeholder until explode lands.
#include "decoders.h"
#include "packdefs.h"
int ExpandImploded() { return uzMethodUnsupported; }
