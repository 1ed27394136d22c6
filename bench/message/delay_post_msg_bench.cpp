// The delayed-message engine with 100,000 pending messages.
#include <norb/message.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

namespace {

constexpr int kMessages = 100000;

// Makes up a distinct handle for each n without creating a window. Only the target handle comes
// from CreateMsgTarget.
HWND Window(uintptr_t n) { return reinterpret_cast<HWND>(0x100000 + n); }

// Spreads the delays evenly over base to base + spread - 1, then shuffles them with a fixed seed
// so that each run hands them in in the same order. A spread of 100000 makes every delay
// different, while 20 gives 5000 messages to each.
std::vector<uint32_t> ShuffledDelays(uint32_t base, uint32_t spread) {
    std::vector<uint32_t> d(kMessages);
    for (int i = 0; i < kMessages; ++i) d[i] = base + static_cast<uint32_t>(i) % spread;
    std::shuffle(d.begin(), d.end(), std::mt19937(1));
    return d;
}

// Hand-in with the worker running: each message wakes it to recompute its sleep.
void BM_InsertPending(benchmark::State& state) {
    std::vector<uint32_t> delays = ShuffledDelays(1000000, 100000);
    HWND target = CreateMsgTarget();
    for (auto _ : state) {
        CDelayPostMsgEngine engine;
        engine.Start();
        for (int i = 0; i < kMessages; ++i)
            engine.DelayPostMsg(delays[i], Window(i % 1000), target, 0x400, i, 0, nullptr, 0);
        // Stopping with all messages still pending is left out of the time, but constructing,
        // starting and destroying the engine are counted.
        state.PauseTiming();
        engine.Stop();
        state.ResumeTiming();
    }
    DestroyMsgTarget(target);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_InsertPending)->Unit(benchmark::kMillisecond);

// Turns the per-message callback into one event: the call that brings left to zero sets done. The
// counter is atomic because the engine's worker counts it down while another thread waits.
struct CountDown : IDelayMSGPostCallback {
    std::atomic<int> left{0};
    CBaseEvent done;
    void OnDelayMsgPosted(HWND, HWND, uint32_t, uint64_t, int64_t, uint64_t) override {
        if (--left == 0) done.Set();
    }
};

// 100,000 messages handed in out of due order, all due when the worker starts:
// it posts them in due order.
void BM_PostInDueOrder(benchmark::State& state) {
    std::vector<uint32_t> delays = ShuffledDelays(0, 20);
    for (auto _ : state) {
        state.PauseTiming();
        HWND target = CreateMsgTarget();
        CountDown cb;
        // Has to be set before Start, since callbacks count down from it.
        cb.left = kMessages;
        CDelayPostMsgEngine engine;
        for (int i = 0; i < kMessages; ++i)
            engine.DelayPostMsg(delays[i], Window(i % 1000), target, 0x400, i, 0, &cb, 0);
        // The longest delay is 19, so after sleeping 25 every message is already due and the timed
        // part contains no waiting for delays.
        HQ_Sleep(25);
        state.ResumeTiming();
        // The timed part runs from here until the last callback has fired, so filling the engine
        // and stopping it stay outside.
        engine.Start();
        cb.done.Wait();
        state.PauseTiming();
        engine.Stop();
        DestroyMsgTarget(target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
// The posting happens on the worker while this thread sleeps in Wait, so CPU time of this thread
// would show almost nothing.
BENCHMARK(BM_PostInDueOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Withdrawing every pending message pair by pair: 1000 pairs (arg 0) or one pair per message (arg 1).
void BM_RemoveByPair(benchmark::State& state) {
    // With 1000 pairs each removal has 100 messages to withdraw, and with kMessages pairs just
    // one. The total withdrawn is the same, so the two runs show what the number of calls costs.
    const int pairs = state.range(0) ? kMessages : 1000;
    std::vector<uint32_t> delays = ShuffledDelays(1000000, 100000);
    HWND target = CreateMsgTarget();
    for (auto _ : state) {
        state.PauseTiming();
        CDelayPostMsgEngine engine;
        engine.Start();
        for (int i = 0; i < kMessages; ++i)
            engine.DelayPostMsg(delays[i], Window(i % pairs), target, 0x400 + i % 4, i, 0, nullptr, 0);
        state.ResumeTiming();
        for (int p = 0; p < pairs; ++p) engine.RemoveDelayPostMsg(Window(p), target, 0xFFFFFFFFu, 0);
        state.PauseTiming();
        engine.Stop();
        state.ResumeTiming();
    }
    DestroyMsgTarget(target);
    // Counts messages rather than calls, which keeps the rates of both arguments comparable.
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_RemoveByPair)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
