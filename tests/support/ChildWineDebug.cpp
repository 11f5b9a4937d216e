// Under Wine a test program runs with Wine's error messages on (see
// scripts/wine-run), so that an early end says why. The programs it starts
// inherit its environment, and several tests read what those programs write
// to their error output: they get Wine's messages switched off again.
#include <windows.h>

namespace {

const bool childrenWithoutWineMessages = SetEnvironmentVariableA("WINEDEBUG", "-all") != 0;

} // namespace
