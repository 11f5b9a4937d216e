// Paths compared as Windows resolves them: a short 8.3 name (PROGRA~1) and
// its long name are one folder, and letters match in any case.
#pragma once

#include <string>

// The long form of an existing path; the path itself when it does not exist
// or has no long form that fits MAX_PATH.
std::string LongPathOf(const std::string& path);

// True when a and b name the same path once expanded to their long form,
// letters in any case.
bool IsSamePath(const std::string& a, const std::string& b);
