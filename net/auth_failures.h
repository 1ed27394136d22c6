// Failed access-token proofs per client address: each failure makes the next proof from
// that address wait twice as long before it is checked, so that guessing a token costs
// an attacker time rather than the server work. The table has a bound and forgets
// addresses that stayed quiet.
#pragma once

#include <norb/types.h>

#include <list>
#include <string>
#include <unordered_map>

namespace norb::detail {

class AuthFailures {
public:
    static constexpr size_t kDefaultCapacity = 4096;
    static constexpr uint32_t kDefaultForgetAfterMs = 15u * 60 * 1000;
    static constexpr uint32_t kFirstDelayMs = 1000;
    static constexpr uint32_t kLastDelayMs = 60000;

    explicit AuthFailures(size_t capacity = kDefaultCapacity, uint32_t forgetAfterMs = kDefaultForgetAfterMs)
        : mCapacity(capacity), mForgetAfterMs(forgetAfterMs) {}

    // The wait after this many failures in a row: 1 s, 2 s, 4 s, ... up to 60 s.
    static uint32_t DelayAfter(uint32_t failures);

    // Times are MS_GetTime ticks, given by the caller (tests bring their own clock).
    // Milliseconds a proof from this address must wait before it is checked; 0: now.
    uint32_t WaitBeforeCheck(const std::string& address, uint32_t now);
    // Returns the failures counted for the address, this one included.
    uint32_t Failed(const std::string& address, uint32_t now);
    // A proof that succeeded clears the address.
    void Succeeded(const std::string& address);
    // Forgets the addresses whose last failure is older than the quiet time.
    void Sweep(uint32_t now);
    size_t Size() const { return mByAddress.size(); }

private:
    struct Entry {
        std::string address;
        uint32_t failures;
        uint32_t lastFailure;  // tick of the last failure
    };
    // Oldest failure first: the front is what is forgotten or dropped first.
    std::list<Entry> mEntries;
    std::unordered_map<std::string, std::list<Entry>::iterator> mByAddress;
    size_t mCapacity;
    uint32_t mForgetAfterMs;
};

}  // namespace norb::detail
