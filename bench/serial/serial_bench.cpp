// Serial throughput over a pseudo-terminal pair at 4,000,000 baud (the highest
// rate with a termios constant; a pseudo-terminal moves data as fast as it can).
#include <norb/serial.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Moves 4 MiB each round through a serial port opened on the slave end of a pseudo-terminal, while
// a helper thread plays the device on the master end. The thread must run alongside the port call,
// because the terminal buffers far less than 4 MiB and either side would stall without the other.
// Each round joins the thread and then checks the byte count the port reported.
constexpr uint32_t kBytes = 4 << 20;

struct Pty {
    // If openpty fails, both stay -1 and path stays empty; closing -1 merely returns an error.
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~Pty() {
        close(master);
        close(slave);
    }
};

void Silence() { DbgOutputSetDisplayType(2); }

void BM_SerialWrite(benchmark::State& state) {
    Silence();
    Pty pty;
    CSerialUtil port;
    if (!port.OpenSerial(pty.path.c_str(), 4000000)) return state.SkipWithError("open failed");
    std::vector<char> data(kBytes, 'w');
    const uint32_t packet = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::thread device([&] {
            std::vector<char> buf(1 << 16);
            size_t got = 0;
            while (got < kBytes) {
                ssize_t n = read(pty.master, buf.data(), buf.size());
                // A read returns whatever has arrived, often far less than the 64 KiB buffer, so
                // the counts are added up until all 4 MiB are in.
                if (n > 0) got += static_cast<size_t>(n);
            }
        });
        uint32_t written = port.WriteData(data.data(), kBytes, 60000, packet, 0, nullptr);
        // Joining inside the timed part includes the time the device needs to drain the last
        // bytes. It also ends the thread's use of pty before the next round starts another.
        device.join();
        if (written != kBytes) state.SkipWithError("short write");
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_SerialWrite)->Arg(4096)->Arg(65536)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialRead(benchmark::State& state) {
    Silence();
    Pty pty;
    CSerialUtil port;
    if (!port.OpenSerial(pty.path.c_str(), 4000000)) return state.SkipWithError("open failed");
    std::vector<char> data(kBytes, 'r'), buf(kBytes);
    for (auto _ : state) {
        std::thread device([&] {
            size_t put = 0;
            while (put < kBytes) {
                // The terminal may take only part of the data, so the next write resumes where
                // this one stopped: after 1000 bytes, at offset 1000 with kBytes - 1000 left.
                ssize_t n = write(pty.master, data.data() + put, kBytes - put);
                if (n > 0) put += static_cast<size_t>(n);
            }
        });
        uint32_t got = port.ReadData(buf.data(), kBytes, 60000, 1);
        // The thread reads data and pty by reference, so it has to finish before either can go out
        // of scope.
        device.join();
        if (got != kBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_SerialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
