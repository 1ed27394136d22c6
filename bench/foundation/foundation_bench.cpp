// Debug-log throughput with one callback, and event hand-offs between two threads.
#include <norb/foundation.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

// user must point to an int64_t, as it does in both log benchmarks, which pass the address of
// their local byte counter.
void CountBytes(void* user, int32_t, const char*, int32_t length) { *static_cast<int64_t*>(user) += length; }

void BM_LogLineWithOneCallback(benchmark::State& state) {
    int64_t bytes = 0;
    DbgOutputSetDisplayType(2);
    DbgOutputAddCallback(CountBytes, &bytes);
    int i = 0;
    for (auto _ : state) DbgOutputA(2, "transfer %d of %s done, %u bytes\r\n", ++i, "file.bin", 65536u);
    // The callback holds the address of the local bytes, so it has to be removed before this
    // function returns.
    DbgOutputDelCallback(CountBytes);
    DbgOutputSetDisplayType(0);
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_LogLineWithOneCallback);

void BM_LogLineWide(benchmark::State& state) {
    int64_t bytes = 0;
    DbgOutputSetDisplayType(2);
    DbgOutputAddCallback(CountBytes, &bytes);
    // The wide format goes through the same char callback as the narrow benchmark, so the two
    // differ in the call being timed and not in the receiver.
    for (auto _ : state) DbgOutputW(2, W16("open %s: %d\r\n"), W16("C:\\data\\file.bin"), 5);
    DbgOutputDelCallback(CountBytes);
    DbgOutputSetDisplayType(0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineWide);

// One round trip: this thread sets "ping", the partner waits for it and sets "pong".
void BM_EventRoundTrip(benchmark::State& state) {
    CBaseEvent ping, pong;
    std::atomic<bool> quit{false};
    std::thread partner([&] {
        while (true) {
            ping.Wait();
            if (quit.load()) return;
            pong.Set();
        }
    });
    for (auto _ : state) {
        ping.Set();
        pong.Wait();
    }
    // The flag is set before the last ping. In the opposite order the partner could wake, still
    // read false, answer with pong and then wait for a ping that never comes.
    quit = true;
    ping.Set();
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
// Much of a round trip is spent blocked while the partner runs, which this thread's CPU time would
// miss, so wall-clock time is used.
BENCHMARK(BM_EventRoundTrip)->UseRealTime();

void BM_WaitMultiRoundTrip(benchmark::State& state) {
    // The partner goes on only while the wait returns 1, the index of ping in its array. Setting
    // quit, at index 0, ends its loop without a separate flag.
    CBaseEvent ping, pong, quit(nullptr, 1);
    std::thread partner([&] {
        CBaseEvent* events[] = {&quit, &ping};
        while (WaitMultiEvent(2, events, 0, NORB_INFINITE) == 1) pong.Set();
    });
    for (auto _ : state) {
        ping.Set();
        pong.Wait();
    }
    quit.Set();
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaitMultiRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
