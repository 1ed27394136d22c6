// Millisecond clock, sleep and busy delay.
#include <norb/foundation.h>

#include "platform/clock.h"

extern "C" {

uint32_t MS_GetTime(void) { return norb::detail::TickCount(); }

void HQ_Sleep(uint32_t ms) {
    if (ms == 0) return;
    norb::detail::SleepMs(ms);
}

int64_t MS_BusyDelay(uint32_t us) {
    const int64_t frequency = norb::detail::CounterFrequency();
    const int64_t start = norb::detail::CounterNow();
    for (;;) {
        // Multiplication first, then the truncating division, in 64 bits.
        int64_t elapsed = (norb::detail::CounterNow() - start) * 1000000LL / frequency;
        if (elapsed >= static_cast<int64_t>(us)) return elapsed;
    }
}

}  // extern "C"
