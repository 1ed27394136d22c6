// Core containers and strings against their standard-library counterparts.
// Each benchmark does the whole million-element job once per iteration.
#include <norb/core.h>
#include <norb/hash_table.h>

#include <benchmark/benchmark.h>

#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kCount = 1000000;
// A million keys over 4096 buckets make about 244 entries per chain, so the hash benchmarks mostly
// measure walking chains rather than picking a bucket.
constexpr int32_t kBuckets = 4096;

// Makes a pointer out of a plain number so that the containers have something to store. The result
// must not be dereferenced, and P(0) is null.
const void* P(intptr_t v) { return reinterpret_cast<const void*>(v); }

// Appends the numbers 0 to kCount - 1 and reads them back by index. The container lives inside the
// loop body, so its growth and its destruction are timed too.
template <class Ctrl>
void PtrCtrlAppendAndRead(benchmark::State& state) {
    for (auto _ : state) {
        Ctrl c;
        for (int32_t i = 0; i < kCount; ++i) c.AddData(P(i), -1);
        intptr_t sum = 0;
        for (int32_t i = 0; i < kCount; ++i) sum += reinterpret_cast<intptr_t>(c.GetAt(i));
        // Without a visible use of the sum the compiler could drop the whole read loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void StdListAppendAndRead(benchmark::State& state) {
    for (auto _ : state) {
        std::list<const void*> c;
        for (int32_t i = 0; i < kCount; ++i) c.push_back(P(i));
        intptr_t sum = 0;
        // Reads through the list's iterators, since std::list has no access by index.
        for (const void* p : c) sum += reinterpret_cast<intptr_t>(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void StdVectorAppendAndRead(benchmark::State& state) {
    for (auto _ : state) {
        // No reserve call, so the reallocations during growth are part of the measured time.
        std::vector<const void*> c;
        for (int32_t i = 0; i < kCount; ++i) c.push_back(P(i));
        intptr_t sum = 0;
        for (int32_t i = 0; i < kCount; ++i) sum += reinterpret_cast<intptr_t>(c[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Gives both hash benchmarks the same keys. They are made on the first call and kept for the rest
// of the process, and the fixed seed repeats them from run to run. Callers fetch them before their
// timed loop, which keeps the generation out of the result.
const std::vector<uint64_t>& Keys() {
    static const std::vector<uint64_t> keys = [] {
        std::mt19937_64 rng(42);
        std::vector<uint64_t> k(kCount);
        for (auto& v : k) v = rng();
        return k;
    }();
    return keys;
}

void HashTableInsertFind(benchmark::State& state) {
    const auto& keys = Keys();
    for (auto _ : state) {
        CHashTable t(kBuckets);
        for (int32_t i = 0; i < kCount; ++i) t.AddData(keys[static_cast<size_t>(i)], P(i));
        intptr_t sum = 0;
        // Looks the keys up in insertion order, and each of them was inserted above. Summing the
        // data found keeps the lookups from being optimised away.
        for (uint64_t k : keys) sum += reinterpret_cast<intptr_t>(t.FindFirstData(k));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void StdMultimapInsertFind(benchmark::State& state) {
    const auto& keys = Keys();
    for (auto _ : state) {
        // The same chain lengths: a fixed bucket count that never rehashes.
        std::unordered_multimap<uint64_t, const void*> t;
        // Must come before the inserts: at the default limit of 1.0 the table would grow as it
        // filled and the chains would stay short. An average load of about 244 is far below 1e9.
        t.max_load_factor(1e9f);
        t.rehash(kBuckets);
        for (int32_t i = 0; i < kCount; ++i) t.emplace(keys[static_cast<size_t>(i)], P(i));
        intptr_t sum = 0;
        for (uint64_t k : keys) {
            auto it = t.find(k);
            // A missing key would add zero instead of dereferencing end().
            sum += reinterpret_cast<intptr_t>(it == t.end() ? nullptr : it->second);
        }
        benchmark::DoNotOptimize(sum);
        // rehash takes a minimum, and the library may round it up, so the real bucket count is
        // reported beside the time.
        state.counters["buckets"] = static_cast<double>(t.bucket_count());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The index i & 7 needs exactly eight pieces here. Together they hold 21 characters, so the
// million appends build a string of 125,000 * 21 = 2,625,000 characters.
const char* const kPieces[] = {"a", "bc", "def", "ghij", "k", "lmnop", "qr", "stu"};

void BaseStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        CBaseStringA s;
        for (int32_t i = 0; i < kCount; ++i) s.Append(kPieces[i & 7]);
        benchmark::DoNotOptimize(s.GetString());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void StdStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        // Passes no length, just as the CBaseStringA version does, so std::string has to measure
        // each piece as well.
        for (int32_t i = 0; i < kCount; ++i) s.append(kPieces[i & 7]);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Each norb container is registered just before its standard counterpart, so the pairs stand
// together in the report.
BENCHMARK_TEMPLATE(PtrCtrlAppendAndRead, CPtrListCtrl)->Unit(benchmark::kMillisecond);
BENCHMARK(StdListAppendAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PtrCtrlAppendAndRead, CPtrArrayCtrl)->Unit(benchmark::kMillisecond);
BENCHMARK(StdVectorAppendAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(HashTableInsertFind)->Unit(benchmark::kMillisecond);
BENCHMARK(StdMultimapInsertFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BaseStringAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(StdStringAppend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
