// Seconds since 1970 of a UTC date and time, for native tests that compare
// file times with the moment an archive stands for.
#pragma once

#include <ctime>

inline std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return timegm(&utc);
}
