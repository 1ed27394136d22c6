#include <norb/message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <vector>

namespace {

HWND Owner(int n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000 + n)); }

// One posted message as the test sees it.
struct Msg {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    uint32_t time;  // the tick when it was posted
};

#if defined(_WIN32)
// Windows refuses to post most system messages below WM_USER (their parameters may
// be pointers), so the test's ids live above WM_APP there.
constexpr uint32_t Id(uint32_t n) { return WM_APP + n; }
#else
constexpr uint32_t Id(uint32_t n) { return n; }
#endif

// A window (a message-only window of this thread on Windows, a message target
// elsewhere) whose queue the test drains.
class Target {
public:
#if defined(_WIN32)
    Target() : mH(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {
        EXPECT_NE(mH, nullptr);
    }
    ~Target() { DestroyWindow(mH); }
    void Post(uint32_t message, uint64_t wParam, int64_t lParam) {
        PostMessageW(mH, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    }
    bool Peek(Msg* out, bool remove) {
        MSG m;
        if (!PeekMessageW(&m, mH, 0, 0, remove ? PM_REMOVE : PM_NOREMOVE)) return false;
        *out = Msg{m.message, static_cast<uint64_t>(m.wParam), static_cast<int64_t>(m.lParam),
                   static_cast<uint32_t>(m.time)};
        return true;
    }
    // Waits up to ms for a message in the queue.
    bool Wait(uint32_t ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Msg m;
        while (!Peek(&m, false)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLPOSTMESSAGE,
                                        MWMO_INPUTAVAILABLE);
        }
        return true;
    }
#else
    Target() : mH(CreateMsgTarget()) {}
    ~Target() { DestroyMsgTarget(mH); }
    void Post(uint32_t message, uint64_t wParam, int64_t lParam) { PostMsgToTarget(mH, message, wParam, lParam); }
    bool Peek(Msg* out, bool remove) {
        TARGETMSG m;
        if (!PeekMsgFromTarget(mH, &m, 0, 0xFFFFFFFFu, remove ? 1 : 0)) return false;
        *out = Msg{m.message, m.wParam, m.lParam, m.time};
        return true;
    }
    bool Wait(uint32_t ms) { return WaitMsgFromTarget(mH, ms) != 0; }
#endif
    HWND h() const { return mH; }

    // The next n messages, waiting for each up to a generous limit.
    std::vector<Msg> Take(size_t n) {
        std::vector<Msg> got;
        while (got.size() < n && Wait(20000)) {
            Msg m;
            while (got.size() < n && Peek(&m, true)) got.push_back(m);
        }
        return got;
    }
    std::vector<uint32_t> Queued() {
        std::vector<uint32_t> ids;
        std::vector<Msg> all;
        Msg m;
        while (Peek(&m, true)) all.push_back(m);
        for (const Msg& x : all) {
            ids.push_back(x.message);
            Post(x.message, x.wParam, x.lParam);
        }
        return ids;
    }

private:
    HWND mH;
};

std::vector<uint64_t> WParams(const std::vector<Msg>& msgs) {
    std::vector<uint64_t> v;
    for (const Msg& m : msgs) v.push_back(m.wParam);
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
        engine.DelayPostMsg(delays[i], Owner(1), t.h(), Id(0x400), i, static_cast<int64_t>(i), nullptr, 0);
    }
    std::vector<Msg> got = t.Take(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(WParams(got), (std::vector<uint64_t>{1, 2, 0}));
    for (const Msg& m : got) EXPECT_GE(static_cast<int32_t>(m.time - due[m.wParam]), 0);
}

TEST(DelayPostMsg, EqualDueTimesKeepHandInOrder) {
    Target t;
    CDelayPostMsgEngine engine;
    // Handed in before the worker runs, all are due together when it starts.
    for (uint64_t i = 0; i < 200; ++i) engine.DelayPostMsg(0, Owner(1), t.h(), Id(0x401), i, 0, nullptr, 0);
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
        {"one id", Id(1), {1, 2, 3}},
        {"any id", 0xFFFFFFFFu, {2, 3}},
        {"unknown id", Id(9), {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t1, t2;
        CDelayPostMsgEngine engine;
        engine.DelayPostMsg(0, Owner(1), t1.h(), Id(1), 0, 0, nullptr, 0);
        engine.DelayPostMsg(0, Owner(1), t1.h(), Id(2), 1, 0, nullptr, 0);
        engine.DelayPostMsg(0, Owner(2), t1.h(), Id(1), 2, 0, nullptr, 0);
        engine.DelayPostMsg(0, Owner(1), t2.h(), Id(1), 3, 0, nullptr, 0);
        engine.RemoveDelayPostMsg(Owner(1), t1.h(), c.message, 0);
        engine.Start();
        std::vector<uint64_t> got;
        size_t onT2 = std::count(c.remaining.begin(), c.remaining.end(), 3u);
        for (uint64_t w : WParams(t1.Take(c.remaining.size() - onT2))) got.push_back(w);
        for (uint64_t w : WParams(t2.Take(onT2))) got.push_back(w);
        EXPECT_EQ(got, c.remaining);
        // A sentinel handed in last comes after anything else that could still arrive.
        engine.DelayPostMsg(0, Owner(1), t1.h(), Id(99), 99, 0, nullptr, 0);
        EXPECT_EQ(WParams(t1.Take(1)), std::vector<uint64_t>{99});
    }
}

TEST(DelayPostMsg, RemoveAllMatchesTheMessageOnly) {
    Target t1, t2;
    CDelayPostMsgEngine engine;
    engine.DelayPostMsg(0, Owner(1), t1.h(), Id(1), 0, 0, nullptr, 0);
    engine.DelayPostMsg(0, Owner(2), t2.h(), Id(1), 1, 0, nullptr, 0);
    engine.DelayPostMsg(0, Owner(1), t1.h(), Id(2), 2, 0, nullptr, 0);
    engine.RemoveAllDelayPostMsg(Id(1), 0);
    engine.DelayPostMsg(0, Owner(2), t2.h(), Id(99), 99, 0, nullptr, 0);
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
        engine.DelayPostMsg(0, Owner(1), t1.h(), Id(5), 0, 0, &cb, 77);
        ASSERT_EQ(cb.posted.Wait(20000), 1);
        EXPECT_EQ(cb.lastUser.load(), 77u);
        t1.Post(Id(6), 0, 0);
        t2.Post(Id(5), 0, 0);
        engine.DelayPostMsg(100000, Owner(1), t1.h(), Id(5), 1, 0, nullptr, 0);
        engine.DelayPostMsg(100000, Owner(1), t2.h(), Id(5), 1, 0, nullptr, 0);
        engine.RemoveDelayPostMsg(Owner(1), t1.h(), Id(5), removePosted);
        EXPECT_EQ(t1.Queued(), removePosted ? std::vector<uint32_t>{Id(6)} : (std::vector<uint32_t>{Id(5), Id(6)}));
        EXPECT_EQ(t2.Queued(), std::vector<uint32_t>{Id(5)});
        engine.RemoveAllDelayPostMsg(0xFFFFFFFFu, removePosted);
        EXPECT_EQ(t2.Queued(), removePosted ? std::vector<uint32_t>{} : std::vector<uint32_t>{Id(5)});
    }
}

TEST(DelayPostMsg, StopDropsEveryPendingMessage) {
    Target t;
    CDelayPostMsgEngine engine;
    for (uint64_t i = 0; i < 10; ++i) engine.DelayPostMsg(0, Owner(1), t.h(), Id(1), i, 0, nullptr, 0);
    engine.Start();
    engine.DelayPostMsg(100000, Owner(1), t.h(), Id(2), 100, 0, nullptr, 0);
    engine.Stop();
    std::vector<Msg> before;
    Msg m;
    while (t.Peek(&m, true)) before.push_back(m);
    for (const Msg& x : before) EXPECT_EQ(x.message, Id(1));  // only what fell due before Stop
    engine.Start();
    engine.DelayPostMsg(0, Owner(1), t.h(), Id(3), 0, 0, nullptr, 0);
    std::vector<Msg> after = t.Take(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].message, Id(3));
    EXPECT_EQ(t.Peek(&m, false), false);
}

// Posts the next link of a chain from inside the callback, and withdraws a decoy.
struct Chain : IDelayMSGPostCallback {
    CDelayPostMsgEngine* engine = nullptr;
    HWND target = nullptr;
    std::atomic<int> links{0};
    void OnDelayMsgPosted(HWND owner, HWND hTarget, uint32_t message, uint64_t wParam, int64_t, uint64_t) override {
        ++links;
        engine->RemoveDelayPostMsg(owner, hTarget, Id(0x999), 0);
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
    engine.DelayPostMsg(100000, Owner(1), t.h(), Id(0x999), 42, 0, nullptr, 0);
    engine.DelayPostMsg(0, Owner(1), t.h(), Id(0x402), 0, 0, &chain, 0);
    EXPECT_EQ(WParams(t.Take(5)), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
    engine.Stop();
    EXPECT_EQ(chain.links.load(), 5);
    Msg m;
    EXPECT_EQ(t.Peek(&m, false), false);  // the decoy was withdrawn
}

TEST(DelayPostMsg, ManyShuffledMessagesWithWithdrawals) {
    Target t;
    CDelayPostMsgEngine engine;
    std::vector<uint32_t> delays(2000);
    for (size_t i = 0; i < delays.size(); ++i) delays[i] = static_cast<uint32_t>(i % 100);
    std::shuffle(delays.begin(), delays.end(), std::mt19937(7));
    engine.Start();
    // The engine reads the tick during the call: its due time lies between these two.
    std::vector<uint32_t> due(delays.size()), dueAtLatest(delays.size());
    for (size_t i = 0; i < delays.size(); ++i) {
        due[i] = MS_GetTime() + delays[i];
        // Odd records go to a pair that is withdrawn below, with an id of their own.
        engine.DelayPostMsg(delays[i], Owner(static_cast<int>(i % 2)), t.h(), Id(i % 2 ? 3 : 1), i, 0, nullptr, 0);
        dueAtLatest[i] = MS_GetTime() + delays[i];
    }
    engine.RemoveDelayPostMsg(Owner(1), t.h(), 0xFFFFFFFFu, 1);
    engine.DelayPostMsg(200, Owner(0), t.h(), Id(2), 0, 0, nullptr, 0);
    std::vector<Msg> got;
    for (;;) {
        std::vector<Msg> next = t.Take(1);
        ASSERT_EQ(next.size(), 1u);
        if (next[0].message == Id(2)) break;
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
        EXPECT_GE(static_cast<int32_t>(got[k].time - due[i]), 0);
        // In due order: the previous record was due no later than this one can be,
        // however far the tick moved during the calls.
        if (k) {
            EXPECT_GE(static_cast<int32_t>(dueAtLatest[i] - due[previous]), 0);
        }
        previous = i;
    }
    for (size_t i = 0; i < delays.size(); i += 2) EXPECT_TRUE(seen[i]) << i;
}

}  // namespace
