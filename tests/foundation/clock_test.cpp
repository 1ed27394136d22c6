#include <norb/foundation.h>

#include <gtest/gtest.h>

TEST(Clock, BusyDelayRunsAtLeastTheRequestedTime) {
    EXPECT_GE(MS_BusyDelay(0), 0);
    EXPECT_GE(MS_BusyDelay(1000), 1000);
    uint32_t before = MS_GetTime();
    int64_t spun = MS_BusyDelay(20000);
    EXPECT_GE(spun, 20000);
    // The millisecond tick moves with the counter (unsigned difference survives wrap).
    EXPECT_GE(MS_GetTime() - before, 19u);
}

TEST(Clock, SleepBlocksForTheGivenTime) {
    HQ_Sleep(0);
    uint32_t before = MS_GetTime();
    HQ_Sleep(30);
    EXPECT_GE(MS_GetTime() - before, 29u);
}
