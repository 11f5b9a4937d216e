// The driver's temporary files as a test sees them from outside: the names
// of that form in a folder, and the name that was once the fixed one for a
// target (the CRC-32 of its file name), where a pupil would plant something
// ahead of an extraction.
#pragma once

#include "ZipWriter.h"
#include "unzip.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace ziptest {

// "~tq", the CRC-32 of fileName in 8 capital hexadecimal digits, ".tmp".
inline std::string FormerTemporaryName(const std::string& fileName) {
    char name[16] = {};
    std::snprintf(name, sizeof name, "~tq%08X.tmp",
                  static_cast<unsigned>(Crc32(ToBytes(fileName))));
    return name;
}

// The names in folder that IsTemporaryName takes, files or not.
inline std::set<std::string> TemporaryNamesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (IsTemporaryName(name.c_str())) names.insert(name);
    }
    return names;
}

} // namespace ziptest
