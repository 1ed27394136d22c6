// Many concurrent clients on one server: how long accepting them takes, how late
// their packages reach the listener, and what the server costs in memory.
//   bench_net_many_clients [clients=10000] [seconds=30]
#include <norb/net.h>

#include "platform/clock.h"
#include "platform/socket.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

using namespace norb::detail;

namespace {

struct Latency : IServerSocketListener {
    std::vector<int64_t> samplesNs;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO*, const uint8_t* data, int32_t length) override {
        int64_t sent;
        if (length >= static_cast<int32_t>(sizeof sent)) {
            memcpy(&sent, data, sizeof sent);
            samplesNs.push_back(CounterNow() - sent);
        }
        return 1;
    }
};

long RssKiB() {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (f && fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmRSS:", 6) == 0) kib = atol(line + 6);
    }
    if (f) fclose(f);
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? atoi(argv[1]) : 10000;
    const int seconds = argc > 2 ? atoi(argv[2]) : 30;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Both ends of every connection live in this process; root may raise the hard limit too.
    const rlim_t wanted = static_cast<rlim_t>(clients) * 2 + 1024;
    if (limit.rlim_max < wanted) limit.rlim_max = wanted;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    DbgOutputSetDisplayType(2);

    CTCPSocketServer server;
    Latency latency;
    uint16_t port = 0;
    for (uint16_t p = 43100; p < 43200 && !port; ++p) {
        if (server.Create(p, 0, 0, &latency, 0, "many")) port = p;
    }
    const long rssBefore = RssKiB();
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);

    std::vector<SocketHandle> sockets;
    const int64_t acceptStart = CounterNow();
    for (int i = 0; i < clients; ++i) {
        SocketHandle s = SocketOpen(SocketKind::Tcp4);
        if (s == kInvalidSocket || SocketConnect4(s, loopback, port) != 0) {
            fprintf(stderr, "connect %d failed (error %d)\n", i, SocketLastError());
            return 1;
        }
        sockets.push_back(s);
    }
    while (server.GetClientCount() < clients) HQ_Sleep(1);
    const double acceptMs = (CounterNow() - acceptStart) / 1e6;
    const long rssConnected = RssKiB();

    for (int second = 0; second < seconds; ++second) {
        const int64_t roundStart = CounterNow();
        for (SocketHandle s : sockets) {
            int64_t now = CounterNow();
            SendTCPPacket(s, SOCKET_TARGET_SERVER, &now, sizeof now);
        }
        int64_t left = 1000000000LL - (CounterNow() - roundStart);
        if (left > 0) HQ_Sleep(static_cast<uint32_t>(left / 1000000));
    }
    const size_t expected = static_cast<size_t>(clients) * static_cast<size_t>(seconds);
    for (int i = 0; i < 10000; ++i) {
        server.LockClient();
        size_t got = latency.samplesNs.size();
        server.UnlockClient();
        if (got >= expected) break;
        HQ_Sleep(1);
    }
    server.LockClient();
    std::vector<int64_t> samples = latency.samplesNs;
    server.UnlockClient();
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples.empty() ? 0.0 : samples[static_cast<size_t>(q * (samples.size() - 1))] / 1e6; };
    printf("clients %d, seconds %d\n", clients, seconds);
    printf("accept all: %.0f ms (%.0f clients/s)\n", acceptMs, clients / (acceptMs / 1000.0));
    printf("packages delivered: %zu of %zu\n", samples.size(), expected);
    printf("dispatch latency: median %.3f ms, p99 %.3f ms, max %.3f ms\n", at(0.5), at(0.99), at(1.0));
    printf("server memory: %ld KiB before clients, %ld KiB with them (%.1f KiB per client)\n", rssBefore,
           rssConnected, (rssConnected - rssBefore) / static_cast<double>(clients));
    for (SocketHandle s : sockets) SocketClose(s);
    server.Close();
    return samples.size() >= expected ? 0 : 1;
}
