// CRC-32 throughput on 256 MiB for each engine this processor runs and several parameter sets,
// next to ISA-L's crc32_ieee (the MPEG-2 polynomial, non-reflected) where it is built in.
//   bench_crc32_engines --benchmark_filter='/0$|Isal' --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <norb/checksum.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "checksum/crc_fold.h"

#if defined(NORB_BENCH_ISAL)
#include <isa-l/crc.h>
#endif

namespace {

using norb::detail::CrcFold;

const std::vector<uint8_t>& Input() {
    static const std::vector<uint8_t> data = [] {
        std::mt19937_64 rng(42);
        std::vector<uint8_t> v(size_t{256} << 20);
        for (size_t i = 0; i < v.size(); i += 8) {
            const uint64_t w = rng();
            for (int k = 0; k < 8; ++k) v[i + k] = static_cast<uint8_t>(w >> (8 * k));
        }
        return v;
    }();
    return data;
}

struct Set {
    uint32_t poly, init, xorOut;
    int32_t reverseInput, reverseOutput;
};

// range(0) bytes of the input per append; 0 for all of it.
void Crc32(benchmark::State& state, Set set, CrcFold engine) {
    const std::vector<uint8_t>& data = Input();
    const size_t n = state.range(0) ? static_cast<size_t>(state.range(0)) : data.size();
    norb::detail::LimitCrcFold(engine);
    CCRC32 crc;
    crc.SetPolyParameter(set.poly, set.init, set.xorOut, set.reverseInput, set.reverseOutput);
    const CrcFold runs = set.reverseInput ? norb::detail::MsbFoldAvailable() : norb::detail::PlaneFoldAvailable();
    norb::detail::LimitCrcFold(CrcFold::kAvx512);
    if (runs != engine) {
        state.SkipWithError("engine not available for this set on this processor");
        return;
    }
    // One long input first, so that the engine has its folding keys for the short ones.
    norb::detail::LimitCrcFold(engine);
    crc.AppendData(data.data(), 1 << 20);
    norb::detail::LimitCrcFold(CrcFold::kAvx512);
    for (auto _ : state) {
        norb::detail::LimitCrcFold(engine);
        crc.Reset();
        crc.AppendData(data.data(), static_cast<int32_t>(n));
        benchmark::DoNotOptimize(crc.GetResult());
        norb::detail::LimitCrcFold(CrcFold::kAvx512);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

const Set kMpeg2{0x04C11DB7u, 0xFFFFFFFFu, 0, 1, 1};
const Set kCastagnoli{0x1EDC6F41u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1};
const Set kMpeg2NoReversal{0x04C11DB7u, 0xFFFFFFFFu, 0, 0, 0};
const Set kQNoInputReversal{0x814141ABu, 0, 0, 0, 1};

// The whole 256 MiB, and short inputs around where folding takes over from the tables.
void Lengths(benchmark::internal::Benchmark* b) {
    b->Arg(0);
    for (int64_t n = 64; n <= 4096; n *= 2) b->Arg(n);
}

#define NORB_CRC32_SET(set)                                                        \
    BENCHMARK_CAPTURE(Crc32, set##_avx512, set, CrcFold::kAvx512)->Apply(Lengths); \
    BENCHMARK_CAPTURE(Crc32, set##_pclmul, set, CrcFold::kPclmul)->Apply(Lengths); \
    BENCHMARK_CAPTURE(Crc32, set##_table, set, CrcFold::kTable)->Apply(Lengths)

NORB_CRC32_SET(kMpeg2);
NORB_CRC32_SET(kCastagnoli);
NORB_CRC32_SET(kMpeg2NoReversal);
NORB_CRC32_SET(kQNoInputReversal);

#if defined(NORB_BENCH_ISAL)
void IsalCrc32Ieee(benchmark::State& state) {
    const std::vector<uint8_t>& data = Input();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_ieee(0xFFFFFFFFu, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(IsalCrc32Ieee);
#endif

}  // namespace

BENCHMARK_MAIN();
