// Cost of stack dumps: loading the symbols, walking the calling thread, walking a
// thread that is blocked elsewhere (signalled on POSIX, suspended on Windows).
#include <norb/foundation.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/thread.h"

namespace {

class QuietWalker : public StackWalker {
public:
    void OnOutput(const char* text) override { benchmark::DoNotOptimize(text); }
};

void BM_LoadModules(benchmark::State& state) {
    for (auto _ : state) {
        QuietWalker walker;
        benchmark::DoNotOptimize(&walker);
    }
}
BENCHMARK(BM_LoadModules)->Unit(benchmark::kMillisecond);

void BM_WalkCallingThread(benchmark::State& state) {
    QuietWalker walker;
    for (auto _ : state) benchmark::DoNotOptimize(walker.ShowCallstack());
}
BENCHMARK(BM_WalkCallingThread)->Unit(benchmark::kMicrosecond);

void BM_WalkBlockedThread(benchmark::State& state) {
    CBaseEvent release(nullptr, 1);
    std::atomic<uint32_t> tid{0};
    std::thread worker([&] {
        tid = norb::detail::CurrentThreadId();
        release.Wait();
    });
    while (tid == 0) std::this_thread::yield();
    QuietWalker walker;
    for (auto _ : state) benchmark::DoNotOptimize(walker.ShowCallstack(tid));
    release.Set();
    worker.join();
}
BENCHMARK(BM_WalkBlockedThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
