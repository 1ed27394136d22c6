// Clocks and sleeping.
#pragma once

#include <norb/types.h>

namespace norb::detail {

// Milliseconds since system start, truncated to 32 bits.
uint32_t TickCount();
// Milliseconds from a TickCount (MS_GetTime) tick to now, correct across the 32-bit wrap.
inline uint64_t ElapsedMs(uint64_t sinceTick) {
    return static_cast<uint32_t>(TickCount() - static_cast<uint32_t>(sinceTick));
}
// High-resolution counter and its ticks per second.
int64_t CounterNow();
int64_t CounterFrequency();
// Local wall-clock time.
void LocalTime(SYSTEMTIME* st);
// Blocks the calling thread; NORB_INFINITE blocks without limit.
void SleepMs(uint32_t ms);

}  // namespace norb::detail
