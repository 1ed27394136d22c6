/*
 * Checks the rules that callers of the lock, the event and the wait on several events rely on:
 * which thread may enter, how many waiters one Set lets through and what a wait consumes. An event
 * is auto-reset by default and manual-reset when its second constructor argument is 1. Waits with
 * a zero timeout read the current state, but they also consume an auto-reset signal, so the order
 * of the checks matters. Where another thread must already be waiting, the test polls IsWaiting
 * before it calls Set.
 */
#include <norb/foundation.h>

#include "tests/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(Lock, RecursiveTryLockNeedsMatchingUnlocks) {
    CBaseLock lock;
    lock.Lock();
    // The owner may enter again, so the lock is now held twice and needs two unlocks.
    EXPECT_NE(lock.TryLock(), 0);
    // The attempt needs a thread of its own, because the owner would succeed in any case. It
    // unlocks only what it got, which leaves the lock as it was.
    auto otherTries = [&] {
        int32_t got = 0;
        std::thread t([&] {
            got = lock.TryLock();
            if (got) lock.Unlock();
        });
        t.join();
        return got;
    };
    lock.Unlock();
    EXPECT_EQ(otherTries(), 0);
    lock.Unlock();
    EXPECT_NE(otherTries(), 0);
    EXPECT_NE(lock.GetCS(), nullptr);
}

TEST(Lock, AutoLockHoldsForItsScopeAndAcceptsNull) {
    CBaseLock lock;
    { CAutoBaseLock none(nullptr); }
    {
        CAutoBaseLock guard(&lock);
        std::thread t([&] { EXPECT_EQ(lock.TryLock(), 0); });
        t.join();
    }
    std::thread t([&] {
        // Once the guard's scope has ended another thread gets the lock, and that same thread must
        // release it.
        EXPECT_NE(lock.TryLock(), 0);
        lock.Unlock();
    });
    t.join();
}

// The signal is a flag and not a count: the second Set adds nothing, so the first wait gets 1 and
// the second gets 0.
TEST(Event, AutoResetSetTwiceReleasesOneWait) {
    CBaseEvent e;
    e.Set();
    e.Set();
    EXPECT_EQ(e.WaitUS(0), 1);
    EXPECT_EQ(e.WaitUS(0), 0);
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    CBaseLock shared;
    CBaseEvent e(&shared, 1);
    e.Set();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.Wait(0), 1);
    EXPECT_EQ(e.Wait(), 1);
    e.Reset();
    EXPECT_EQ(e.WaitUS(0), 0);
}

TEST(Event, MicrosecondsBelowAMillisecondDoNotWait) {
    CBaseEvent e;
    uint32_t before = MS_GetTime();
    // 999 microseconds count as zero milliseconds, so the call only looks at the state. The limit
    // of 500 below leaves room for a busy machine.
    EXPECT_EQ(e.WaitUS(999), 0);
    EXPECT_LT(MS_GetTime() - before, 500u);
    e.Set();
    EXPECT_EQ(e.WaitUS(999), 1);
}

TEST(Event, TimedWaitTimesOutAndShowsWaiting) {
    CBaseEvent e;
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(e.Wait(5), 0);
    // One millisecond less than the timeout is accepted, to allow for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(4));
    EXPECT_EQ(e.IsWaiting(), 0);

    // Starts at -1, which is neither a timeout (0) nor a signal (1), so the final 1 must come from
    // the wait.
    std::atomic<int32_t> result{-1};
    std::thread waiter([&] { result = e.Wait(static_cast<uint64_t>(60000)); });
    ASSERT_TRUE(Eventually([&] { return e.IsWaiting() == 1; }));
    e.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(e.IsWaiting(), 0);
}

TEST(Event, AutoResetReleasesExactlyOneWaiter) {
    CBaseEvent e;
    const int kWaiters = 4;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            e.Wait();
            ++released;
        });
    }
    for (int i = 1; i <= kWaiters; ++i) {
        e.Set();
        // The next Set waits until this release has been counted; two Sets in a row could merge
        // into one and leave a waiter behind.
        ASSERT_TRUE(Eventually([&] { return released.load() >= i; }));
        // Gives a second waiter, if one was let through as well, time to show up in the count.
        HQ_Sleep(20);
        EXPECT_EQ(released.load(), i);
    }
    for (auto& t : threads) t.join();
}

TEST(Event, ManualResetReleasesAllWaiters) {
    CBaseEvent e(nullptr, 1);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            e.Wait();
            ++released;
        });
    }
    // No need to wait for the threads first: the event stays set, so a thread that arrives late
    // passes too.
    e.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), 4);
}

TEST(WaitMulti, ResultTable) {
    CBaseEvent a, b, c(nullptr, 1);
    CBaseEvent* events[] = {&a, &b, &c};
    EXPECT_EQ(WaitMultiEvent(0, events, 0, 0), NORB_WAIT_FAILED);
    std::vector<CBaseEvent*> many(65, &a);
    EXPECT_EQ(WaitMultiEvent(65, many.data(), 0, 0), NORB_WAIT_FAILED);
    EXPECT_EQ(WaitMultiEvent(3, events, 0, 0), NORB_WAIT_TIMEOUT);

    b.Set();
    c.Set();
    EXPECT_EQ(WaitMultiEvent(3, events, 0, 0), 1u);  // lowest signalled index
    EXPECT_EQ(b.WaitUS(0), 0);                       // consumed
    EXPECT_EQ(WaitMultiEvent(3, events, 0, 0), 2u);  // manual: not consumed
    EXPECT_EQ(WaitMultiEvent(3, events, 0, 0), 2u);

    // Waiting for all consumes nothing until all are signalled.
    b.Set();
    // a is not set, so the wait times out, and the next line shows that b kept its signal. That
    // check consumes it, so b is set again below.
    EXPECT_EQ(WaitMultiEvent(3, events, 1, 10), NORB_WAIT_TIMEOUT);
    EXPECT_EQ(b.WaitUS(0), 1);
    a.Set();
    b.Set();
    EXPECT_EQ(WaitMultiEvent(3, events, 1, 0), 0u);
    EXPECT_EQ(a.WaitUS(0), 0);
    EXPECT_EQ(b.WaitUS(0), 0);
    // a and b were used up by the successful wait, while c is manual-reset and stays set.
    EXPECT_EQ(c.WaitUS(0), 1);
    EXPECT_EQ(a.IsWaiting() + b.IsWaiting() + c.IsWaiting(), 0);
}

TEST(WaitMulti, WakesForSetsFromOtherThreads) {
    CBaseEvent a, b, c;
    CBaseEvent* events[] = {&a, &b, &c};
    std::thread setter([&] {
        ASSERT_TRUE(Eventually([&] { return c.IsWaiting() == 1; }));
        c.Set();
    });
    EXPECT_EQ(WaitMultiEvent(3, events, 0, NORB_INFINITE), 2u);
    setter.join();

    std::thread allSetter([&] {
        ASSERT_TRUE(Eventually([&] { return a.IsWaiting() == 1; }));
        a.Set();
        // The events are set out of order and with gaps, so the waiter has to go on waiting while
        // only some of them are set.
        HQ_Sleep(5);
        c.Set();
        HQ_Sleep(5);
        b.Set();
    });
    EXPECT_EQ(WaitMultiEvent(3, events, 1, 60000), 0u);
    allSetter.join();
    EXPECT_EQ(WaitMultiEvent(3, events, 0, 0), NORB_WAIT_TIMEOUT);
}

TEST(WaitMulti, PingPongBetweenThreadsLosesNoSignal) {
    CBaseEvent ping, pong, quit(nullptr, 1);
    const int kRounds = 2000;
    std::thread partner([&] {
        // quit has index 0 and ping index 1, so the loop runs as long as the result is 1.
        CBaseEvent* events[] = {&quit, &ping};
        int rounds = 0;
        while (WaitMultiEvent(2, events, 0, NORB_INFINITE) == 1) {
            ++rounds;
            pong.Set();
        }
        EXPECT_EQ(rounds, kRounds);
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        // Waiting for the answer keeps at most one ping pending. Two pings at once would merge,
        // and the partner would count fewer than 2000 rounds.
        ASSERT_EQ(pong.Wait(static_cast<uint64_t>(60000)), 1);
    }
    quit.Set();
    partner.join();
}

}  // namespace
