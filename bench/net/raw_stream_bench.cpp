// Raw-mode bulk transfer from a client to the server on loopback.
//   bench_net_raw_stream [MiB=1024]
#include <norb/net.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace {
// Pushes 1 MiB blocks through a raw-mode connection and prints the rate in millions of bytes per
// second. The listener only adds up lengths, so it doesn't matter how the stream is cut up on
// arrival, and the main thread polls that sum until everything sent has come in.
struct Count : IServerSocketListener {
    std::atomic<int64_t> bytes{0};
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO*, const uint8_t*, int32_t length) override {
        bytes += length;
        return 1;
    }
};
}  // namespace

int main(int argc, char** argv) {
    // atoll makes the whole expression 64-bit, so the default of 1024 MiB becomes 1073741824
    // without overflowing int.
    const int64_t total = (argc > 1 ? atoll(argv[1]) : 1024) * 1024 * 1024;
    DbgOutputSetDisplayType(2);
    CTCPSocketServer server;
    Count count;
    uint16_t port = 0;
    for (uint16_t p = 44100; p < 44200 && !port; ++p) {
        if (server.Create(p, 1, 0, &count, 0, "raw")) port = p;
    }
    CTCPSocketClient client;
    if (!client.Create("127.0.0.1", port, 1, 0, nullptr, 0, "raw")) return 1;
    std::vector<uint8_t> block(1 << 20, 0x5A);
    auto start = std::chrono::steady_clock::now();
    for (int64_t sent = 0; sent < total; sent += static_cast<int64_t>(block.size())) {
        if (!client.SendData(0, block.data(), static_cast<int32_t>(block.size()))) return 1;
    }
    while (count.bytes.load() < total) HQ_Sleep(1);
    // Read only after the last byte has been counted, so data still in socket buffers when sending
    // ends is timed too.
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("%.1f\n", total / s / 1e6);
    return 0;
}
