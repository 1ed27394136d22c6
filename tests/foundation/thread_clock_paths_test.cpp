// Threads and sleeps of the POSIX layer where the system says no or a signal comes in.
#include "platform/clock.h"
#include "platform/thread.h"

#include <norb/types.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <thread>

namespace {

using namespace norb::detail;

std::atomic<int> gRoutineRuns{0};
void CountRun(void*) { ++gRoutineRuns; }

// A stack larger than the address space cannot be mapped: no thread, nothing left behind.
TEST(ThreadPaths, StackTheSystemCannotGiveMeansNoThread) {
    uint32_t id = 0;
    EXPECT_EQ(ThreadCreateSuspended(static_cast<size_t>(1) << 47, CountRun, nullptr, &id), nullptr);
    ThreadHandle thread = ThreadCreateSuspended(1, CountRun, nullptr, &id);
    ASSERT_NE(thread, nullptr);
    ThreadResume(thread);
    EXPECT_EQ(ThreadWait(thread, NORB_INFINITE), 0u);
    ThreadClose(thread);
    EXPECT_GE(gRoutineRuns.load(), 1);
}

// Threads norb did not start have nothing to end: the brackets and checks pass through.
TEST(ThreadPaths, TerminationPointsOfAForeignThreadDoNothing) {
    bool passed = false;
    std::thread foreign([&] {
        ThreadEnterUserCode();
        ThreadExitIfTerminated();
        ThreadLeaveUserCode();
        passed = true;
    });
    foreign.join();
    EXPECT_TRUE(passed);
}

void RunUntilTerminated(void*) {
    for (;;) {
        ThreadExitIfTerminated();
        SleepMs(1);
    }
}

// A thread that never runs caller code ends at its next check; the call waits for that.
TEST(ThreadPaths, TerminatingAThreadOutsideCallerCodeWaitsForItsEnd) {
    uint32_t id = 0;
    ThreadHandle thread = ThreadCreateSuspended(0, RunUntilTerminated, nullptr, &id);
    ASSERT_NE(thread, nullptr);
    ThreadResume(thread);
    ThreadTerminate(thread);
    EXPECT_EQ(ThreadWait(thread, 0), 0u);
    ThreadClose(thread);
}

TEST(ThreadPaths, FinishedThreadHasNoTimesToGive) {
    uint32_t id = 0;
    ThreadHandle thread = ThreadCreateSuspended(0, CountRun, nullptr, &id);
    ASSERT_NE(thread, nullptr);
    ThreadResume(thread);
    ASSERT_EQ(ThreadWait(thread, NORB_INFINITE), 0u);
    uint64_t kernel = 7, user = 7;
    EXPECT_FALSE(ThreadCpuTimes(thread, &kernel, &user));
    EXPECT_EQ(kernel, 7u);
    ThreadClose(thread);
    EXPECT_TRUE(ThreadCpuTimes(CurrentThreadPseudoHandle(), &kernel, &user));
}

std::atomic<int> gAlarms{0};
void CountAlarm(int) { ++gAlarms; }

void StartTimer(long firstMs, long everyMs) {
    itimerval timer{};
    timer.it_value.tv_usec = firstMs * 1000;
    timer.it_interval.tv_usec = everyMs * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// Signals that a handler takes cut the system's sleep short; the rest is slept after each.
TEST(ClockPaths, SleepOutlastsSignals) {
    struct sigaction action {
    }, old{};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    StartTimer(5, 5);
    const int64_t start = CounterNow();
    SleepMs(100);
    const int64_t slept = CounterNow() - start;
    StartTimer(0, 0);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(slept, 100 * CounterFrequency() / 1000);
}

TEST(ClockPathsDeathTest, InfiniteSleepNeverReturns) {
    EXPECT_EXIT(
        {
            StartTimer(10, 0);
            SleepMs(NORB_INFINITE);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGALRM), "");
}

}  // namespace
