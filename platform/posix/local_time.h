// A point in time as the SYSTEMTIME record of local time.
#pragma once

#include <norb/types.h>

#include <time.h>

namespace norb::detail {

// False when the system cannot express seconds in local time.
inline bool ToLocalSystemTime(time_t seconds, long milliseconds, SYSTEMTIME* local) {
    tm t{};
    if (!localtime_r(&seconds, &t)) return false;
    local->wYear = static_cast<uint16_t>(t.tm_year + 1900);
    local->wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    local->wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    local->wDay = static_cast<uint16_t>(t.tm_mday);
    local->wHour = static_cast<uint16_t>(t.tm_hour);
    local->wMinute = static_cast<uint16_t>(t.tm_min);
    local->wSecond = static_cast<uint16_t>(t.tm_sec);
    local->wMilliseconds = static_cast<uint16_t>(milliseconds);
    return true;
}

}  // namespace norb::detail
