// RGB888 <-> YUV420 on 1920x1080 frames with each engine this processor can
// run, so the vector engines' gain over the table loops shows side by side.
#include "imaging/yuv_simd.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using norb::detail::YuvEngine;

// Both sides are even, so the chroma planes halve exactly: a frame is 6,220,800 bytes as RGB888
// and 3,110,400 as YUV420.
constexpr int kW = 1920, kH = 1080;

// Fills a frame with repeatable noise, so every engine converts the same bytes.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    uint32_t seed = 12345;
    for (auto& b : rgb) {
        seed = seed * 1664525 + 1013904223;
        // Takes the top byte because the low bits of such a generator repeat after very short
        // periods.
        b = uint8_t(seed >> 24);
    }
    return rgb;
}

void BM_Rgb888ToYuv420(benchmark::State& state, YuvEngine engine) {
    // An engine this processor cannot run is reported as skipped, before any of its code is
    // called.
    if (!norb::detail::YuvEngineUsable(engine)) return state.SkipWithError("engine not usable here");
    const std::vector<uint8_t> rgb = Picture();
    std::vector<uint8_t> yuv(size_t(kW) * kH * 3 / 2);
    for (auto _ : state) {
        norb::detail::Rgb888ToYuv420With(engine, kW, kH, rgb.data(), yuv.data(), 0, kW * 3, 1);
        // Makes the compiler treat the output buffer as read, so the conversion's writes have to
        // happen.
        benchmark::ClobberMemory();
    }
    // Items are pixels, 2,073,600 per frame, so the report gives pixels per second.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_Yuv420ToRgb888(benchmark::State& state, YuvEngine engine) {
    if (!norb::detail::YuvEngineUsable(engine)) return state.SkipWithError("engine not usable here");
    const std::vector<uint8_t> rgb = Picture();
    // The input is the first half of the noise, not a converted picture, so luma and chroma take
    // values over the whole byte range.
    const std::vector<uint8_t> yuv(rgb.begin(), rgb.begin() + ptrdiff_t(kW) * kH * 3 / 2);
    std::vector<uint8_t> back(rgb.size());
    for (auto _ : state) {
        norb::detail::Yuv420ToRgb888With(engine, kW, kH, yuv.data(), 0, back.data(), kW * 3, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

BENCHMARK_CAPTURE(BM_Rgb888ToYuv420, Table, YuvEngine::kTable);
BENCHMARK_CAPTURE(BM_Rgb888ToYuv420, Avx2, YuvEngine::kAvx2);
BENCHMARK_CAPTURE(BM_Rgb888ToYuv420, Avx512, YuvEngine::kAvx512);
BENCHMARK_CAPTURE(BM_Yuv420ToRgb888, Table, YuvEngine::kTable);
BENCHMARK_CAPTURE(BM_Yuv420ToRgb888, Avx2, YuvEngine::kAvx2);
BENCHMARK_CAPTURE(BM_Yuv420ToRgb888, Avx512, YuvEngine::kAvx512);

}  // namespace

BENCHMARK_MAIN();
