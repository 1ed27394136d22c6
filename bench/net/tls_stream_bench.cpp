// Packages through TLS on loopback: MiB from a client to the server, which sends each
// package back, and the same in clear. Prints MB/s of one direction's bytes (the echo
// doubles what crosses the wire).
//   bench_net_tls_stream [MiB=512] [package KiB=4096]
#include <norb/net.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {
// Sends each received piece back on the socket it came from. The server pointer must be set before
// the server is created, because the callback uses it without a test.
struct Echo : IServerSocketListener {
    CSocketServer* server = nullptr;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        server->SendData(c->socket, data, length);
        return 1;
    }
};
// Adds up lengths rather than calls, so it does not matter how the echoed stream is cut into
// callbacks. The total is atomic because RoundTrip polls it while the callback adds to it.
struct Count : IClientSocketListener {
    std::atomic<int64_t> bytes{0};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t*, int32_t length) override {
        bytes += length;
        return 1;
    }
};

// MB/s of the round trip of total bytes; negative when something failed.
double RoundTrip(bool tls, const std::string& cert, const std::string& key, int64_t total, int32_t package) {
    // Declared before the server, so the listener outlives it on every return path; count and
    // client below follow the same order.
    Echo echo;
    CTCPSocketServer server;
    echo.server = &server;
    server.SetBindAddress("127.0.0.1");
    // 512u << 20 equals the byte count of the default total. The send loop does not wait for
    // echoes, so replies can pile up on the server's side.
    server.SetClientOutputLimit(512u << 20, 30000);
    if (tls) {
        server.SetTlsMode(SOCKET_TLS_ON);
        if (!server.SetTlsCertificateFiles(cert.c_str(), key.c_str())) return -1;
    }
    // Port 0 lets the system pick a free port, which the client then asks for through
    // GetServerPort.
    if (!server.Create(0, 0, 1, &echo, 0, "bench")) return -1;
    Count count;
    CTCPSocketClient client;
    if (tls) {
        // A self-signed certificate has no issuer to vouch for it, so the client is given the
        // fingerprint of the very file the server loaded.
        CBaseStringA fingerprint;
        TlsGetCertificateFingerprint(cert.c_str(), fingerprint);
        client.SetTlsMode(SOCKET_TLS_ON);
        client.SetTlsFingerprint(fingerprint.GetString());
    }
    if (!client.Create("127.0.0.1", server.GetServerPort(), 0, 1, &count, 0, "bench")) return -1;
    std::vector<uint8_t> block(static_cast<size_t>(package), 0x5A);
    const auto start = std::chrono::steady_clock::now();
    // Sends whole packages: the defaults make 512 MiB / 4 MiB = 128 of them. The package size must
    // be positive, since sent advances by it.
    for (int64_t sent = 0; sent < total; sent += package) {
        if (!client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), block.data(), package)) return -1;
    }
    while (count.bytes.load() < total) HQ_Sleep(1);
    // Taken before the Close calls, so shutting down is not measured.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client.Close();
    server.Close();
    return static_cast<double>(total) / s / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    const int64_t total = (argc > 1 ? atoll(argv[1]) : 512) << 20;
    // The shift turns KiB into bytes, 4096 into 4194304; the result has to fit in int32_t, so the
    // argument must stay below 2097152.
    const int32_t package = static_cast<int32_t>((argc > 2 ? atoi(argv[2]) : 4096) << 10);
    const std::string cert = "bench_tls.crt", key = "bench_tls.key";
    if (!TlsMakeSelfSignedCertificate(cert.c_str(), key.c_str(), "127.0.0.1")) return 1;
    const double secure = RoundTrip(true, cert, key, total, package);
    const double plain = RoundTrip(false, cert, key, total, package);
    printf("tls %.1f MB/s, plain %.1f MB/s (%lld MiB each way, %d KiB packages)\n", secure, plain,
           static_cast<long long>(total >> 20), package >> 10);
    // A failed run returns -1, so both speeds must be positive for exit status 0.
    return secure > 0 && plain > 0 ? 0 : 1;
}
