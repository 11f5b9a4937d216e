// What this run of Setup can learn about who could answer it: the account
// it runs as, its window station and its desktop. The decision itself is
// PlanRun's (SetupRules.h).
#pragma once

#include "SetupRules.h"

// A fact that cannot be learnt reads as a person's: a person's account, a
// visible window station; a desktop that cannot be compared with the input
// desktop is not it, since only the input desktop's own programs may open
// that one.
RunSurroundings ThisRunsSurroundings();
