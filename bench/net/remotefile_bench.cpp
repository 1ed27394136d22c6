// Whole-file copies through the library's copy functions on loopback, the server in
// this process: download and upload of a 256 MiB file from the page cache.
//   bench_net_remotefile [--benchmark_filter=...]   (folder: $TMPDIR or /tmp)
#include <norb/remotefile.h>
#include <norb/system.h>

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Times whole-file downloads and uploads between a file server and a client in one process. Both
// benchmarks share one fixture, built on first use, which holds the source file, the server and
// the connected client. RunCopy runs the copy function it is given from the source to a second
// file in the same folder and deletes that file between rounds. The fixture's destructor
// disconnects and removes the folder at exit.
constexpr size_t kFileBytes = 256u << 20;

// Each byte becomes one UTF-16 unit without decoding, so this holds for ASCII paths only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A served folder with the source file, a server and a connected client, made once.
struct Fixture {
    Fixture() {
        const char* tmp = getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, so it needs a writable string. An
        // unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norb_bench_rf_XXXXXX";
        folder = mkdtemp(&pattern[0]);
        source = folder + "/src.bin";
        std::vector<uint8_t> data(kFileBytes);
        // Multiplying and dropping the low 13 bits gives varied bytes rather than one repeated
        // value: i = 0 yields 0, i = 1 yields 187.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        WriteFileDataA(source.c_str(), data.data(), data.size(), 0);
        DbgOutputSetDisplayType(2);
        // port is incremented once more after the Create that succeeds, so the client asks the
        // server for its port instead of using this variable.
        for (uint16_t port = 44300; port < 44400 && !served; ++port) served = server.Create(port, "bench") != 0;
        connected = served && client.Create("127.0.0.1", server.GetServerPort(), "bench") != 0;
    }
    ~Fixture() {
        // Both ends close before their files go, and the folder is emptied first because rmdir
        // removes only an empty one.
        client.Close();
        server.Close();
        RemoveFileA(folder.c_str(), nullptr, 1, 1);
        rmdir(folder.c_str());
    }
    std::string folder, source;
    CSocketFileServer server;
    CSocketFileClient client;
    bool served = false, connected = false;
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

template <typename Copy>
void RunCopy(benchmark::State& state, Copy copy) {
    Fixture& f = Files();
    if (!f.connected) {
        state.SkipWithError("no server");
        return;
    }
    const std::string target = f.folder + "/copy.bin";
    for (auto _ : state) {
        // On failure the loop ends at once, and a partial target is left to the fixture's cleanup.
        if (!copy(f, Wide(f.source), Wide(target))) {
            state.SkipWithError("copy failed");
            break;
        }
        // The target is deleted with the clock stopped, so every round creates a new file and the
        // deletion isn't measured.
        state.PauseTiming();
        unlink(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}

void BM_SocketFileCopyFromServer(benchmark::State& state) {
    RunCopy(state, [](Fixture& f, const std::u16string& from, const std::u16string& to) {
        return SocketFileCopyFromServer(&f.client, from.c_str(), to.c_str(), 0, nullptr, 0) == 1;
    });
}
BENCHMARK(BM_SocketFileCopyFromServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocketFileCopyToServer(benchmark::State& state) {
    RunCopy(state, [](Fixture& f, const std::u16string& from, const std::u16string& to) {
        return SocketFileCopyToServer(&f.client, from.c_str(), to.c_str(), 0, nullptr, 0) == 1;
    });
}
BENCHMARK(BM_SocketFileCopyToServer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
