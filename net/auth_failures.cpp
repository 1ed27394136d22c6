/*
 * Keeps one entry per address in a list ordered by last failure, and a map from each address to
 * its place there; the two change together. Failed and WaitBeforeCheck sweep first, so a
 * long-quiet address starts again at one failure.
 */
#include "net/auth_failures.h"

namespace norb::detail {

uint32_t AuthFailures::DelayAfter(uint32_t failures) {
    if (failures == 0) return 0;
    uint32_t delay = kFirstDelayMs;
    // Seven failures would give 64000, returned as 60000; stopping at the limit also keeps huge
    // counts from overflowing.
    for (uint32_t i = 1; i < failures && delay < kLastDelayMs; ++i) delay *= 2;
    return delay < kLastDelayMs ? delay : kLastDelayMs;
}

uint32_t AuthFailures::WaitBeforeCheck(const std::string& address, uint32_t now) {
    Sweep(now);
    auto it = mByAddress.find(address);
    if (it == mByAddress.end()) return 0;
    const Entry& e = *it->second;
    const uint32_t since = now - e.lastFailure;  // the tick wraps: differences stay right
    const uint32_t delay = DelayAfter(e.failures);
    return since >= delay ? 0 : delay - since;
}

uint32_t AuthFailures::Failed(const std::string& address, uint32_t now) {
    Sweep(now);
    uint32_t failures = 1;
    auto it = mByAddress.find(address);
    if (it != mByAddress.end()) {
        failures = it->second->failures + 1;
        // Taken out and appended anew, which keeps the list in failure order for Sweep and means a
        // known address never evicts another.
        mEntries.erase(it->second);
        mByAddress.erase(it);
    }
    if (mCapacity == 0) return failures;
    if (mByAddress.size() >= mCapacity) {
        // The map goes first: its key is read from the front entry.
        mByAddress.erase(mEntries.front().address);
        mEntries.pop_front();
    }
    mEntries.push_back(Entry{address, failures, now});
    mByAddress.emplace(address, std::prev(mEntries.end()));
    return failures;
}

void AuthFailures::Succeeded(const std::string& address) {
    auto it = mByAddress.find(address);
    if (it == mByAddress.end()) return;
    mEntries.erase(it->second);
    mByAddress.erase(it);
}

void AuthFailures::Sweep(uint32_t now) {
    while (!mEntries.empty() && now - mEntries.front().lastFailure > mForgetAfterMs) {
        mByAddress.erase(mEntries.front().address);
        mEntries.pop_front();
    }
}

}  // namespace norb::detail
