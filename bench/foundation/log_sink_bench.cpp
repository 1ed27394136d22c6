// What a logging thread pays per line when the callback is slow (20 µs a line):
// delivered on the logging thread under the log's lock, or queued for the writer thread.
#include <norb/foundation.h>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

constexpr uint32_t kSinkMicroseconds = 20;
constexpr uint32_t kQueueBytes = 1u << 20;

std::atomic<int64_t> gDelivered{0};

void SlowSink(void*, int32_t, const char*, int32_t) {
    MS_BusyDelay(kSinkMicroseconds);
    gDelivered.fetch_add(1, std::memory_order_relaxed);
}

// Argument 0: synchronous, 1: the writer thread.
void BM_LogWithSlowSink(benchmark::State& state) {
    const bool async = state.range(0) != 0;
    uint64_t droppedBefore = 0;
    if (state.thread_index() == 0) {
        DbgOutputSetDisplayType(2);
        DbgOutputAddCallback(SlowSink, nullptr);
        if (async) DbgOutputSetAsync(kQueueBytes);
        gDelivered = 0;
        droppedBefore = DbgOutputGetDroppedCount();
    }
    int i = 0;
    for (auto _ : state) DbgOutputA(2, "transfer %d of %s done, %u bytes\r\n", ++i, "file.bin", 65536u);
    if (state.thread_index() == 0) {
        const double dropped = static_cast<double>(DbgOutputGetDroppedCount() - droppedBefore);
        DbgOutputSetAsync(0);
        DbgOutputDelCallback(SlowSink);
        DbgOutputSetDisplayType(0);
        state.counters["delivered"] = static_cast<double>(gDelivered.load());
        state.counters["dropped"] = dropped;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWithSlowSink)->ArgName("async")->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
