#include <norb/foundation.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The Windows tick count moves in steps of the system timer (about 16 ms, and
// irregularly up to about 25 ms under Wine); the POSIX one every millisecond.
#if defined(_WIN32)
constexpr uint32_t kTickStepMs = 50;
#else
constexpr uint32_t kTickStepMs = 1;
#endif

TEST(Clock, BusyDelayRunsAtLeastTheRequestedTime) {
    EXPECT_GE(MS_BusyDelay(0), 0);
    EXPECT_GE(MS_BusyDelay(1000), 1000);
    uint32_t before = MS_GetTime();
    int64_t spun = MS_BusyDelay(100000);
    EXPECT_GE(spun, 100000);
    // The millisecond tick moves with the counter (unsigned difference survives wrap).
    EXPECT_GE(MS_GetTime() - before, 100u - kTickStepMs);
}

TEST(Clock, SleepBlocksForTheGivenTime) {
    HQ_Sleep(0);
    auto before = std::chrono::steady_clock::now();
    HQ_Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(29));
}

}  // namespace
