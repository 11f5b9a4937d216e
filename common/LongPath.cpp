/*
 * Compares two paths by expanding each through GetLongPathNameA, then ignoring case.
 */
#include "LongPath.h"

#include <windows.h>

std::string LongPathOf(const std::string& path) {
    char longPath[MAX_PATH + 1] = {};
    const DWORD length = GetLongPathNameA(path.c_str(), longPath, sizeof longPath);
    // When the buffer is too small, length is the size needed, above MAX_PATH.
    return length > 0 && length <= MAX_PATH ? std::string(longPath, length) : path;
}

bool IsSamePath(const std::string& a, const std::string& b) {
    return lstrcmpiA(LongPathOf(a).c_str(), LongPathOf(b).c_str()) == 0;
}
