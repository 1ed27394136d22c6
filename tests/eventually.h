// Waits for a condition that another thread makes true, without betting on timing.
#pragma once

#include <norb/foundation.h>

// Polls cond every millisecond; false only if it still fails after limitMs.
template <class Cond>
bool Eventually(Cond cond, int limitMs = 10000) {
    for (int i = 0; i < limitMs; ++i) {
        if (cond()) return true;
        HQ_Sleep(1);
    }
    return cond();
}
