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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace norb::detail;

namespace {

// Measures a server under load by forking: the child holds the client sockets, the parent runs the
// server, and single bytes over two pipes keep them in step. Once all clients are connected, each
// sends its current counter value once a second, and the listener subtracts that from its own
// counter on arrival, so both processes must read the same clock. The parent waits until the
// expected number of samples is in or a time limit runs out, then lets the child close its sockets
// and prints sorted latencies, accept time and memory growth.
struct Latency : IServerSocketListener {
    std::vector<int64_t> samplesNs;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO*, const uint8_t* data, int32_t length) override {
        int64_t sent;
        // A package shorter than the 8-byte time stamp leaves no sample and so counts as
        // undelivered in the final report. The stamp is copied out with memcpy because data need
        // not be aligned for an int64_t.
        if (length >= static_cast<int32_t>(sizeof sent)) {
            memcpy(&sent, data, sizeof sent);
            samplesNs.push_back(CounterNow() - sent);
        }
        return 1;
    }
};

// Resident memory in KiB: atol skips the blanks after the 6 characters of the label and stops
// before the unit. The result is 0 when the file can't be opened or has no such line.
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

// The clients live in a child process so that each side has its own descriptor limit.
int RunClients(int readyFd, int doneFd, uint16_t port, int clients, int seconds) {
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);
    std::vector<SocketHandle> sockets;
    for (int i = 0; i < clients; ++i) {
        SocketHandle s = SocketOpen(SocketKind::Tcp4);
        if (s == kInvalidSocket || SocketConnect4(s, loopback, port) != 0) {
            fprintf(stderr, "connect %d failed (error %d)\n", i, SocketLastError());
            return 1;
        }
        sockets.push_back(s);
    }
    char go = 0;
    // The byte written says that all connects succeeded. The read then holds back the first
    // package until the parent has seen every client and taken its memory reading, so that reading
    // includes no package traffic.
    if (write(readyFd, &go, 1) != 1 || read(doneFd, &go, 1) != 1) return 1;
    for (int second = 0; second < seconds; ++second) {
        const int64_t roundStart = CounterNow();
        for (SocketHandle s : sockets) {
            // The stamp is taken for each socket, not once a round; otherwise the time spent
            // sending to earlier clients would count as latency of the later ones.
            int64_t now = CounterNow();
            SendTCPPacket(s, SOCKET_TARGET_SERVER, &now, sizeof now);
        }
        // Rounds start about one second apart: if sending took 250 ms, 750,000,000 ns are left and
        // the sleep is 750 ms. A round that overruns its second is followed by the next at once.
        int64_t left = 1000000000LL - (CounterNow() - roundStart);
        if (left > 0) HQ_Sleep(static_cast<uint32_t>(left / 1000000));
    }
    // Stay connected until the server has counted everything.
    if (read(doneFd, &go, 1) < 0) return 1;
    for (SocketHandle s : sockets) SocketClose(s);
    return 0;
}

// Raising the hard limit needs privileges, so when that is refused the present limits are read
// back and only the soft limit goes up, as far as the hard one allows.
void RaiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < wanted) limit.rlim_max = wanted;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? atoi(argv[1]) : 10000;
    const int seconds = argc > 2 ? atoi(argv[2]) : 30;
    // The extra 1024 leave room for descriptors other than the client sockets; the default asks
    // for 11024. This has to come before fork, as the child inherits the limit.
    RaiseDescriptorLimit(static_cast<rlim_t>(clients) + 1024);
    DbgOutputSetDisplayType(2);

    // The port is chosen before any thread starts, so that the child forks cleanly.
    uint16_t port = 0;
    {
        // Binding to port 0 lets the system pick a free port. The probe is closed again so that
        // the server can bind the same number.
        SocketHandle probe = SocketOpen(SocketKind::Tcp4);
        SocketBind4(probe, 0, 0);
        port = LocalPort(probe);
        SocketClose(probe);
    }
    // ready carries one byte from child to parent; done carries two the other way, the first to
    // start sending and the second to disconnect.
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return 1;
    pid_t child = fork();
    // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
    // parent.
    if (child == 0) _exit(RunClients(ready[1], done[0], port, clients, seconds));

    CTCPSocketServer server;
    Latency latency;
    // Taken before Create, so the growth printed at the end includes the server's own fixed memory
    // as well as that of its clients.
    const long rssBefore = RssKiB();
    if (!server.Create(port, 0, 0, &latency, 0, "many")) return 1;
    const int64_t acceptStart = CounterNow();
    char go = 0;
    if (read(ready[0], &go, 1) != 1) return 1;
    while (server.GetClientCount() < clients) HQ_Sleep(1);
    const double acceptMs = (CounterNow() - acceptStart) / 1e6;
    const long rssConnected = RssKiB();
    if (write(done[1], &go, 1) != 1) return 1;

    const size_t expected = static_cast<size_t>(clients) * static_cast<size_t>(seconds);
    // Each turn sleeps at least 1 ms, so the defaults wait about 60 s or longer. Running out of
    // turns is no early exit: the report still prints the shortfall and the exit code becomes 1.
    for (int i = 0; i < (seconds + 30) * 1000; ++i) {
        server.LockClient();
        size_t got = latency.samplesNs.size();
        server.UnlockClient();
        if (got >= expected) break;
        HQ_Sleep(1);
    }
    if (write(done[1], &go, 1) != 1) return 1;
    int status = 0;
    waitpid(child, &status, 0);
    server.LockClient();
    // Copied under the lock so that sorting and picking percentiles don't hold up the server.
    std::vector<int64_t> samples = latency.samplesNs;
    server.UnlockClient();
    std::sort(samples.begin(), samples.end());
    // Picks the sample at the truncated rank, in ms: with 300000 samples, p99 is index 296999 and
    // q = 1.0 is the last one. No samples give 0.
    auto at = [&](double q) {
        return samples.empty() ? 0.0 : samples[static_cast<size_t>(q * (samples.size() - 1))] / 1e6;
    };
    printf("clients %d, seconds %d\n", clients, seconds);
    printf("accept all: %.0f ms (%.0f clients/s)\n", acceptMs, clients / (acceptMs / 1000.0));
    printf("packages delivered: %zu of %zu\n", samples.size(), expected);
    printf("dispatch latency: median %.3f ms, p99 %.3f ms, max %.3f ms\n", at(0.5), at(0.99), at(1.0));
    printf("server memory: %ld KiB before clients, %ld KiB with them (%.1f KiB per client)\n", rssBefore, rssConnected,
           (rssConnected - rssBefore) / static_cast<double>(clients));
    server.Close();
    return samples.size() >= expected && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
