// Package round trips between a client and the server, and relay fan-out to 100 clients.
#include <norb/net.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Times packages over loopback in two ways: echoed to their sender, and relayed by the server to
// 99 other clients. Echo returns a body to the socket it came from, while the relay server has no
// listener and forwards by the target given in the send call. Signal adds up received bytes and
// sets an event, on which the benchmark thread waits before it sends again, so one package is
// under way at a time.
struct Echo : IServerSocketListener {
    CSocketServer* server = nullptr;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        server->SendData(c->socket, data, length);
        return 1;
    }
};

struct Signal : IClientSocketListener {
    CBaseEvent arrived;
    std::atomic<int64_t> bytes{0};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t*, int32_t length) override {
        // The count goes up before the event is set, so a thread woken by the event finds these
        // bytes already included.
        bytes += length;
        arrived.Set();
        return 1;
    }
};

// Tries ports 42100 to 42199 and returns the first that opens, or 0 when none does.
uint16_t StartServer(CTCPSocketServer& server, IServerSocketListener* listener) {
    for (uint16_t port = 42100; port < 42200; ++port) {
        if (server.Create(port, 0, 1, listener, 0, "bench")) return port;
    }
    return 0;
}

void BM_PackageRoundTrip(benchmark::State& state) {
    DbgOutputSetDisplayType(2);
    CTCPSocketServer server;
    Echo echo;
    // Set before the server starts, because the callback uses this pointer without checking it.
    echo.server = &server;
    uint16_t port = StartServer(server, &echo);
    Signal signal;
    CTCPSocketClient client;
    client.Create("127.0.0.1", port, 0, 1, &signal, 0, "rt");
    std::vector<uint8_t> body(static_cast<size_t>(state.range(0)), 0x42);
    for (auto _ : state) {
        client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), body.data(), static_cast<int32_t>(body.size()));
        signal.arrived.Wait();
    }
    state.SetItemsProcessed(state.iterations());
    client.Close();
    server.Close();
}
BENCHMARK(BM_PackageRoundTrip)->Arg(64)->Arg(16384)->UseRealTime();

// One client sends 64 KiB packages to everyone else; 99 receive them.
void BM_RelayToOthers(benchmark::State& state) {
    DbgOutputSetDisplayType(2);
    const int kClients = 100;
    CTCPSocketServer server;
    uint16_t port = StartServer(server, nullptr);
    std::vector<std::unique_ptr<CTCPSocketClient>> clients;
    // Clients keep raw pointers to their signals, so each signal is allocated on its own and its
    // address survives growth of the vector.
    std::vector<std::unique_ptr<Signal>> signals;
    for (int i = 0; i < kClients; ++i) {
        signals.push_back(std::make_unique<Signal>());
        clients.push_back(std::make_unique<CTCPSocketClient>());
        clients.back()->Create("127.0.0.1", port, 0, 1, signals.back().get(), 0, "relay");
    }
    while (server.GetClientCount() < kClients) HQ_Sleep(1);
    std::vector<uint8_t> body(65536, 0x17);
    // Running total for each receiver, never reset: 196608 after three packages. Comparing totals
    // means a late or extra wake-up does no harm.
    int64_t expected = 0;
    for (auto _ : state) {
        clients[0]->SendData(static_cast<uint64_t>(SOCKET_TARGET_OTHERS), body.data(), 65536);
        expected += 65536;
        // Wait until every receiver has this package before sending the next.
        for (int i = 1; i < kClients; ++i) {
            while (signals[i]->bytes.load() < expected) signals[i]->arrived.WaitUS(100000);
        }
    }
    // Counts bytes delivered, not sent: 65536 * 99 = 6488064 for each iteration.
    state.SetBytesProcessed(state.iterations() * 65536 * (kClients - 1));
    // Clients must be closed here, since signals is declared after clients and is therefore
    // destroyed first.
    for (auto& c : clients) c->Close();
    server.Close();
}
BENCHMARK(BM_RelayToOthers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
