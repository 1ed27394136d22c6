/*
 * Keeps tick and byte-count samples for an average speed, and derives the pause after a block from
 * its size and elapsed time.
 */
#include "core/transfer_speed.h"

#include "platform/clock.h"

namespace norb::detail {

void TransferSpeed::Note(uint64_t done) {
    const uint64_t now = TickCount();
    mSamples.push_back({now, done});
    // The oldest sample that is still within the window stays as its start.
    while (mSamples.size() > 2 && ElapsedMs(mSamples[1].tick) >= mWindowMs) mSamples.pop_front();
}

double TransferSpeed::BytesPerSecond() const {
    if (mSamples.size() < 2) return 0.0;
    const Sample& first = mSamples.front();
    const Sample& last = mSamples.back();
    // The 32-bit cast keeps the span right across a tick wrap: 0xFFFFFF00 to 0x100 gives 512 ms.
    const uint64_t ms = static_cast<uint32_t>(last.tick - first.tick);
    if (ms == 0) return 0.0;
    return static_cast<double>(last.done - first.done) * 1000.0 / static_cast<double>(ms);
}

uint64_t RateLimitPauseMs(uint64_t limit, uint32_t bytes, uint64_t startTick) {
    if (limit == 0) return 0;
    // Widened before multiplying; 524,288 bytes at 1,048,576 per second give 500 ms.
    const uint64_t worthMs = static_cast<uint64_t>(bytes) * 1000 / limit;
    return ElapsedMs(startTick) < worthMs ? worthMs : 0;
}

}  // namespace norb::detail
