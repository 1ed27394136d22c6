// Throughput of the series and polygon functions on typical sizes.
#include <norb/numerics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times smoothing, polynomial fitting and a point-in-polygon test on inputs computed before each
// timed loop. The series is a slow sine around 100 with a spike of 400 at every 97th sample,
// starting at index 0. Results pass through DoNotOptimize so that the compiler can't drop the
// calls, and the item rates count samples, fitted points or polygon vertices.
std::vector<double> NoisySeries(size_t n) {
    std::vector<double> series(n);
    for (size_t i = 0; i < n; ++i) series[i] = 100.0 + std::sin(i * 0.01) + (i % 97 == 0 ? 400.0 : 0.0);
    return series;
}

void BM_SmoothData(benchmark::State& state) {
    const std::vector<double> input = NoisySeries(static_cast<size_t>(state.range(0)));
    std::vector<double> output(input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SmoothData(input.data(), output.data(), static_cast<int32_t>(input.size()), 5.0));
        // Makes the compiler treat the output array as read, so its writes can't be optimised
        // away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SmoothData)->Arg(1000)->Arg(100000);

void BM_PolyFit(benchmark::State& state) {
    const size_t n = 1000;
    const int32_t degree = static_cast<int32_t>(state.range(0));
    // A polynomial has one coefficient more than its degree, so degree 8 needs 9.
    std::vector<double> x(n), y(n), c(static_cast<size_t>(degree) + 1);
    for (size_t i = 0; i < n; ++i) {
        // Spreads x evenly over -1 to 1 with both ends included: i = 0 gives -1 and i = 999 gives
        // 1.
        x[i] = -1.0 + 2.0 * i / (n - 1);
        y[i] = std::exp(x[i]);
    }
    for (auto _ : state) {
        Gauss_PolyFit(static_cast<int32_t>(n), x.data(), y.data(), degree, c.data());
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_PolyFit)->Arg(2)->Arg(8);

void BM_PointInPolygon(benchmark::State& state) {
    // A star with state.range(0) vertices around (0, 0).
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<POINT> star(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Even vertices lie at radius 1000 and odd ones at 400, so 16 vertices make 8 points. The
        // count must be even for the alternation to close.
        const double radius = (i % 2) ? 400.0 : 1000.0, angle = 6.283185307179586 * i / count;
        star[i] = POINT{static_cast<int32_t>(radius * std::cos(angle)), static_cast<int32_t>(radius * std::sin(angle))};
    }
    int32_t x = -1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsPointInPolygonSides(x, 17, star.data(), count));
        // The query point sweeps from -1000 to 1000 along y = 17 and starts over, so it falls both
        // inside and outside the star.
        x = x < 1000 ? x + 1 : -1000;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PointInPolygon)->Arg(16)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
