// How fast bytes move: averaged over a sliding window, and the pause a speed limit asks for.
#pragma once

#include <norb/types.h>

#include <deque>

namespace norb::detail {

// Bytes per second over the last windowMs milliseconds of a transfer, so that a progress
// line moves smoothly instead of jumping with every block. Used by one thread at a time.
class TransferSpeed {
public:
    explicit TransferSpeed(uint64_t windowMs = 2000) : mWindowMs(windowMs) {}
    // The transfer has moved done bytes in all by now.
    void Note(uint64_t done);
    // 0 until two notes at least a millisecond apart were taken.
    double BytesPerSecond() const;

private:
    struct Sample {
        uint64_t tick;
        uint64_t done;
    };
    uint64_t mWindowMs;
    std::deque<Sample> mSamples;
};

// The pause, in milliseconds, that keeps a reader who got bytes since startTick within limit
// bytes per second: the whole time the bytes are worth when less than that has passed, else
// 0; 0 without a limit.
uint64_t RateLimitPauseMs(uint64_t limit, uint32_t bytes, uint64_t startTick);

}  // namespace norb::detail
