// What the library needs of the operating system. One implementation per
// system: platform_win32.cpp (Windows API) and platform_posix.cpp.
#pragma once

#include <cstdint>

// An open file: a Windows HANDLE or a POSIX descriptor, held as an integer.
using PlatformFile = std::intptr_t;
constexpr PlatformFile NoFile = -1;
