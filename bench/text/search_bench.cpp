// The table search and MemFindBufA against glibc's memmem: 64 MiB of text, a
// 16-byte pattern that occurs only at its very end.
#include <benchmark/benchmark.h>
#include <norb/norb.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kSize = 64u << 20;
constexpr char kPattern[] = "needle-in-a-hay!";
constexpr int32_t kPatternLength = 16;

// kind 0: uniform random bytes; kind 1: lowercase words, where the pattern's
// first letter is common.
const std::string& Haystack(int kind) {
    static std::string text[2];
    std::string& t = text[kind];
    if (t.empty()) {
        std::mt19937 rng(1234);
        t.resize(kSize);
        for (char& c : t) {
            uint32_t r = rng();
            c = kind == 0 ? static_cast<char>(r) : (r % 6 == 0 ? ' ' : static_cast<char>('a' + r % 26));
        }
        // No accidental earlier match: the pattern holds '-' and '!', which kind 1 lacks,
        // and random bytes match 16 bytes with negligible odds.
        memcpy(&t[kSize - kPatternLength], kPattern, kPatternLength);
    }
    return t;
}

void KMP(benchmark::State& state) {
    const std::string& t = Haystack(static_cast<int>(state.range(0)));
    int32_t next[kPatternLength];
    CreateKMPPatternA(next, kPattern, kPatternLength);
    for (auto _ : state) {
        const char* hit = BufFindPatternA(t.data(), static_cast<int32_t>(t.size()), kPattern, kPatternLength, next);
        if (hit != t.data() + kSize - kPatternLength) state.SkipWithError("wrong match");
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void MemFindBuf(benchmark::State& state) {
    const std::string& t = Haystack(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const void* hit = MemFindBufA(t.data(), static_cast<int32_t>(t.size()), kPattern, kPatternLength);
        if (hit != t.data() + kSize - kPatternLength) state.SkipWithError("wrong match");
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void Memmem(benchmark::State& state) {
    const std::string& t = Haystack(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const void* hit = memmem(t.data(), t.size(), kPattern, kPatternLength);
        if (hit != t.data() + kSize - kPatternLength) state.SkipWithError("wrong match");
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

}  // namespace

BENCHMARK(KMP)->ArgName("words")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MemFindBuf)->ArgName("words")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Memmem)->ArgName("words")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
