// Clocks and sleeping on POSIX: CLOCK_MONOTONIC stands in for both the tick count and
// the high-resolution counter.
#include "platform/clock.h"

#include "platform/posix/local_time.h"

#include <norb/types.h>

#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace norb::detail {

namespace {
int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

uint32_t TickCount() { return static_cast<uint32_t>(MonotonicNs() / 1000000LL); }

int64_t CounterNow() { return MonotonicNs(); }

int64_t CounterFrequency() { return 1000000000LL; }

void LocalTime(SYSTEMTIME* st) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ToLocalSystemTime(ts.tv_sec, ts.tv_nsec / 1000000L, st);
}

void SleepMs(uint32_t ms) {
    if (ms == NORB_INFINITE) {
        for (;;) pause();
    }
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

}  // namespace norb::detail
