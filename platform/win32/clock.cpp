// Clocks and sleeping on Windows.
#include "platform/clock.h"

#include <norb/types.h>

namespace norb::detail {

uint32_t TickCount() { return GetTickCount(); }

int64_t CounterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t CounterFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

void LocalTime(SYSTEMTIME* st) { GetLocalTime(st); }

void SleepMs(uint32_t ms) {
    // The calling thread's own handle is signalled only when the thread ends, so
    // the wait always runs to its time-out.
    if (WaitForSingleObject(GetCurrentThread(), ms) == WAIT_FAILED) Sleep(ms);
}

}  // namespace norb::detail
