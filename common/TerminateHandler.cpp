// The terminate handler of the release executables.
//
// The run time's default handler names the uncaught exception's type on
// stderr, and to do so links the C++ name demangler and a full printf (about
// 50 KB of each executable). Palvex and Setup have no console to read that
// line on, and ziptool catches what it throws: a plain abort does the same
// job. Defining the handler here keeps the run time's own copy, and all it
// pulls in, out of the link.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    std::abort();
}

} // namespace __gnu_cxx
