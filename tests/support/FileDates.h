// Last-write times of files as a ZIP entry's MS-DOS local time, and an old
// one to give a file, so that its replacement by a file of the same build
// shows. For the Windows tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace filedates {

// 2001-01-01 as an MS-DOS date.
constexpr WORD OldDosDate = ((2001 - 1980) << 9) | (1 << 5) | 1;

// The file's last-write time as the MS-DOS local time of a ZIP entry (date
// in the high half); none when it cannot be read.
inline std::optional<std::uint32_t> DosTimeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FILETIME local{};
    WORD date = 0, time = 0;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return std::nullopt;
    return (static_cast<std::uint32_t>(date) << 16) | time;
}

// Gives the file the last-write time 2001-01-01 00:00, local time.
inline bool MarkAsOld(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME local{}, utc{};
    DosDateTimeToFileTime(OldDosDate, 0, &local);
    LocalFileTimeToFileTime(&local, &utc);
    const bool set = SetFileTime(file, nullptr, nullptr, &utc) != FALSE;
    CloseHandle(file);
    return set;
}

inline bool IsMarkedOld(const std::string& path) {
    const std::optional<std::uint32_t> time = DosTimeOf(path);
    return time && (*time >> 16) == OldDosDate;
}

} // namespace filedates
