// Throughput of the CRC engines and MD5 over 1 MiB and 64-byte inputs.
#include <norb/checksum.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Measures how fast CRC-16, CRC-32 and MD5 run over a buffer whose size is the benchmark argument.
// Each benchmark builds its input here before the timed loop; the fixed seed gives the same bytes
// on each run, so results stay comparable. Throughput is iterations times input size.
std::vector<uint8_t> Input(int64_t n) {
    std::mt19937 rng(42);
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The preset is a member function pointer, applied once outside the timed loop.
void Crc16(benchmark::State& state, void (CCRC16::*preset)()) {
    const std::vector<uint8_t> data = Input(state.range(0));
    CCRC16 crc;
    (crc.*preset)();
    for (auto _ : state) {
        // Restarts the checksum so that each iteration does the same work.
        crc.Reset();
        crc.AppendData(data.data(), static_cast<int32_t>(data.size()));
        // Keeps the compiler from dropping a result nobody reads.
        benchmark::DoNotOptimize(crc.GetResult());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crc32(benchmark::State& state, int32_t reverseInput, int32_t reverseOutput) {
    const std::vector<uint8_t> data = Input(state.range(0));
    CCRC32 crc;
    crc.SetPolyParameter(0x04C11DB7u, 0xFFFFFFFFu, 0, reverseInput, reverseOutput);
    for (auto _ : state) {
        crc.Reset();
        crc.AppendData(data.data(), static_cast<int32_t>(data.size()));
        benchmark::DoNotOptimize(crc.GetResult());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Md5(benchmark::State& state) {
    const std::vector<uint8_t> data = Input(state.range(0));
    for (auto _ : state) {
        // Construction is timed too, as the constructor takes the data.
        MD5 md5(data.data(), data.size());
        benchmark::DoNotOptimize(md5.digest());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

const int64_t kMiB = 1 << 20;

BENCHMARK_CAPTURE(Crc16, MODBUS, &CCRC16::SetPolyParameter_MODBUS)->Arg(kMiB)->Arg(64);
BENCHMARK_CAPTURE(Crc16, CCITT_FALSE, &CCRC16::SetPolyParameter_CCITT_FALSE)->Arg(kMiB)->Arg(64);
BENCHMARK_CAPTURE(Crc32, Default, 1, 1)->Arg(kMiB)->Arg(64);
BENCHMARK_CAPTURE(Crc32, NoReversal, 0, 0)->Arg(kMiB)->Arg(64);
BENCHMARK(Md5)->Arg(kMiB)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
