// The local calendar fields of a time, on either system.
#pragma once

#include <time.h>

// The local time of t, broken down.
inline tm LocalFields(time_t t) {
    tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}
