#include <norb/message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <vector>

namespace {

HWND Owner(int n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000 + n)); }

// A message target that the test drains.
class Target {
public:
    Target() : mH(CreateMsgTarget()) {}
    ~Target() { DestroyMsgTarget(mH); }
    HWND h() const { return mH; }

    // The next n messages, waiting for each up to a generous limit.
    std::vector<TARGETMSG> Take(size_t n) {
        std::vector<TARGETMSG> got;
        while (got.size() < n && WaitMsgFromTarget(mH, 20000)) {
            TARGETMSG m;
            while (got.size() < n && PeekMsgFromTarget(mH, &m, 0, 0xFFFFFFFFu, 1)) got.push_back(m);
        }
        return got;
    }
    std::vector<uint32_t> Queued() {
        std::vector<uint32_t> ids;
        std::vector<TARGETMSG> all;
        TARGETMSG m;
        while (PeekMsgFromTarget(mH, &m, 0, 0xFFFFFFFFu, 1)) all.push_back(m);
        for (const TARGETMSG& x : all) {
            ids.push_back(x.message);
            PostMsgToTarget(mH, x.message, x.wParam, x.lParam);
        }
        return ids;
    }

private:
    HWND mH;
};

std::vector<uint64_t> WParams(const std::vector<TARGETMSG>& msgs) {
    std::vector<uint64_t> v;
    for (const TARGETMSG& m : msgs) v.push_back(m.wParam);
    return v;
}

TEST(DelayPostMsg, PostsInDueOrderAndNeverEarly) {
    Target t;
    CDelayPostMsgEngine engine;
    engine.Start();
    const uint32_t delays[] = {300, 100, 200};
    uint32_t due[3];
    for (uint64_t i = 0; i < 3; ++i) {
        due[i] = MS_GetTime() + delays[i];
        engine.DelayPostMsg(delays[i], Owner(1), t.h(), 0x400, i, static_cast<int64_t>(i), nullptr, 0);
    }
    std::vector<TARGETMSG> got = t.Take(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(WParams(got), (std::vector<uint64_t>{1, 2, 0}));
    for (const TARGETMSG& m : got) EXPECT_GE(static_cast<int32_t>(m.time - due[m.wParam]), 0);
}

TEST(DelayPostMsg, EqualDueTimesKeepHandInOrder) {
    Target t;
    CDelayPostMsgEngine engine;
    // Handed in before the worker runs, all are due together when it starts.
    for (uint64_t i = 0; i < 200; ++i) engine.DelayPostMsg(0, Owner(1), t.h(), 0x401, i, 0, nullptr, 0);
    engine.Start();
    std::vector<uint64_t> want(200);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(WParams(t.Take(200)), want);
}

TEST(DelayPostMsg, RemovalMatchesWindowPairAndMessage) {
    struct Case {
        const char* name;
        uint32_t message;
        std::vector<uint64_t> remaining;
    };
    // Records: 0 (o1,t1,1)  1 (o1,t1,2)  2 (o2,t1,1)  3 (o1,t2,1)
    const Case cases[] = {
        {"one id", 1, {1, 2, 3}},
        {"any id", 0xFFFFFFFFu, {2, 3}},
        {"unknown id", 9, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t1, t2;
        CDelayPostMsgEngine engine;
        engine.DelayPostMsg(0, Owner(1), t1.h(), 1, 0, 0, nullptr, 0);
        engine.DelayPostMsg(0, Owner(1), t1.h(), 2, 1, 0, nullptr, 0);
        engine.DelayPostMsg(0, Owner(2), t1.h(), 1, 2, 0, nullptr, 0);
        engine.DelayPostMsg(0, Owner(1), t2.h(), 1, 3, 0, nullptr, 0);
        engine.RemoveDelayPostMsg(Owner(1), t1.h(), c.message, 0);
        engine.Start();
        std::vector<uint64_t> got;
        size_t onT2 = std::count(c.remaining.begin(), c.remaining.end(), 3u);
        for (uint64_t w : WParams(t1.Take(c.remaining.size() - onT2))) got.push_back(w);
        for (uint64_t w : WParams(t2.Take(onT2))) got.push_back(w);
        EXPECT_EQ(got, c.remaining);
        // A sentinel handed in last comes after anything else that could still arrive.
        engine.DelayPostMsg(0, Owner(1), t1.h(), 99, 99, 0, nullptr, 0);
        EXPECT_EQ(WParams(t1.Take(1)), std::vector<uint64_t>{99});
    }
}

TEST(DelayPostMsg, RemoveAllMatchesTheMessageOnly) {
    Target t1, t2;
    CDelayPostMsgEngine engine;
    engine.DelayPostMsg(0, Owner(1), t1.h(), 1, 0, 0, nullptr, 0);
    engine.DelayPostMsg(0, Owner(2), t2.h(), 1, 1, 0, nullptr, 0);
    engine.DelayPostMsg(0, Owner(1), t1.h(), 2, 2, 0, nullptr, 0);
    engine.RemoveAllDelayPostMsg(1, 0);
    engine.DelayPostMsg(0, Owner(2), t2.h(), 99, 99, 0, nullptr, 0);
    engine.Start();
    EXPECT_EQ(WParams(t1.Take(1)), std::vector<uint64_t>{2});
    EXPECT_EQ(WParams(t2.Take(1)), std::vector<uint64_t>{99});
}

// Counts postings and lets the test wait for them.
struct Counter : IDelayMSGPostCallback {
    CBaseEvent posted;
    std::atomic<int> count{0};
    std::atomic<uint64_t> lastUser{0};
    void OnDelayMsgPosted(HWND, HWND, uint32_t, uint64_t, int64_t, uint64_t user) override {
        lastUser = user;
        ++count;
        posted.Set();
    }
};

TEST(DelayPostMsg, RemovePostedTakesCopiesOffTheQueue) {
    for (int32_t removePosted : {0, 1}) {
        SCOPED_TRACE(removePosted);
        Target t1, t2;
        Counter cb;
        CDelayPostMsgEngine engine;
        engine.Start();
        engine.DelayPostMsg(0, Owner(1), t1.h(), 5, 0, 0, &cb, 77);
        ASSERT_EQ(cb.posted.Wait(20000), 1);
        EXPECT_EQ(cb.lastUser.load(), 77u);
        PostMsgToTarget(t1.h(), 6, 0, 0);
        PostMsgToTarget(t2.h(), 5, 0, 0);
        engine.DelayPostMsg(100000, Owner(1), t1.h(), 5, 1, 0, nullptr, 0);
        engine.DelayPostMsg(100000, Owner(1), t2.h(), 5, 1, 0, nullptr, 0);
        engine.RemoveDelayPostMsg(Owner(1), t1.h(), 5, removePosted);
        EXPECT_EQ(t1.Queued(), removePosted ? std::vector<uint32_t>{6} : (std::vector<uint32_t>{5, 6}));
        EXPECT_EQ(t2.Queued(), std::vector<uint32_t>{5});
        engine.RemoveAllDelayPostMsg(0xFFFFFFFFu, removePosted);
        EXPECT_EQ(t2.Queued(), removePosted ? std::vector<uint32_t>{} : std::vector<uint32_t>{5});
    }
}

TEST(DelayPostMsg, StopDropsEveryPendingMessage) {
    Target t;
    CDelayPostMsgEngine engine;
    for (uint64_t i = 0; i < 10; ++i) engine.DelayPostMsg(0, Owner(1), t.h(), 1, i, 0, nullptr, 0);
    engine.Start();
    engine.DelayPostMsg(100000, Owner(1), t.h(), 2, 100, 0, nullptr, 0);
    engine.Stop();
    std::vector<TARGETMSG> before;
    TARGETMSG m;
    while (PeekMsgFromTarget(t.h(), &m, 0, 0xFFFFFFFFu, 1)) before.push_back(m);
    for (const TARGETMSG& x : before) EXPECT_EQ(x.message, 1u);  // only what fell due before Stop
    engine.Start();
    engine.DelayPostMsg(0, Owner(1), t.h(), 3, 0, 0, nullptr, 0);
    std::vector<TARGETMSG> after = t.Take(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].message, 3u);
    EXPECT_EQ(PeekMsgFromTarget(t.h(), &m, 0, 0xFFFFFFFFu, 0), 0);
}

// Posts the next link of a chain from inside the callback, and withdraws a decoy.
struct Chain : IDelayMSGPostCallback {
    CDelayPostMsgEngine* engine = nullptr;
    HWND target = nullptr;
    std::atomic<int> links{0};
    void OnDelayMsgPosted(HWND owner, HWND hTarget, uint32_t message, uint64_t wParam, int64_t, uint64_t) override {
        ++links;
        engine->RemoveDelayPostMsg(owner, hTarget, 0x999, 0);
        if (wParam < 4) engine->DelayPostMsg(0, owner, hTarget, message, wParam + 1, 0, this, 0);
    }
};

TEST(DelayPostMsg, CallbackMayPostAndRemoveAgain) {
    Target t;
    CDelayPostMsgEngine engine;
    Chain chain;
    chain.engine = &engine;
    chain.target = t.h();
    engine.Start();
    engine.DelayPostMsg(100000, Owner(1), t.h(), 0x999, 42, 0, nullptr, 0);
    engine.DelayPostMsg(0, Owner(1), t.h(), 0x402, 0, 0, &chain, 0);
    EXPECT_EQ(WParams(t.Take(5)), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
    engine.Stop();
    EXPECT_EQ(chain.links.load(), 5);
    TARGETMSG m;
    EXPECT_EQ(PeekMsgFromTarget(t.h(), &m, 0, 0xFFFFFFFFu, 0), 0);  // the decoy was withdrawn
}

TEST(DelayPostMsg, ManyShuffledMessagesWithWithdrawals) {
    Target t;
    CDelayPostMsgEngine engine;
    std::vector<uint32_t> delays(2000);
    for (size_t i = 0; i < delays.size(); ++i) delays[i] = static_cast<uint32_t>(i % 100);
    std::shuffle(delays.begin(), delays.end(), std::mt19937(7));
    engine.Start();
    // The engine reads the tick somewhere inside the call: its due time lies
    // between the two bounds taken around it.
    std::vector<uint32_t> earliest(delays.size()), latest(delays.size());
    for (size_t i = 0; i < delays.size(); ++i) {
        earliest[i] = MS_GetTime() + delays[i];
        // Odd records go to a pair that is withdrawn below, with an id of their own.
        engine.DelayPostMsg(delays[i], Owner(static_cast<int>(i % 2)), t.h(), i % 2 ? 3 : 1, i, 0, nullptr, 0);
        latest[i] = MS_GetTime() + delays[i];
    }
    engine.RemoveDelayPostMsg(Owner(1), t.h(), 0xFFFFFFFFu, 1);
    engine.DelayPostMsg(200, Owner(0), t.h(), 2, 0, 0, nullptr, 0);
    std::vector<TARGETMSG> got;
    for (;;) {
        std::vector<TARGETMSG> next = t.Take(1);
        ASSERT_EQ(next.size(), 1u);
        if (next[0].message == 2) break;
        got.push_back(next[0]);
    }
    // Every even record arrives once, none early, in due order; the odd ones that
    // were posted before the withdrawal were taken off the queue again.
    std::vector<bool> seen(delays.size());
    size_t previous = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        size_t i = static_cast<size_t>(got[k].wParam);
        ASSERT_EQ(i % 2, 0u);
        EXPECT_FALSE(seen[i]);
        seen[i] = true;
        EXPECT_GE(static_cast<int32_t>(got[k].time - earliest[i]), 0);
        // Due order: this record cannot have been due before the one posted ahead of it.
        if (k) {
            EXPECT_GE(static_cast<int32_t>(latest[i] - earliest[previous]), 0);
        }
        previous = i;
    }
    for (size_t i = 0; i < delays.size(); i += 2) EXPECT_TRUE(seen[i]) << i;
}

}  // namespace
