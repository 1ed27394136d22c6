// norb's TLS server and client as a program of their own, so that a suite of the other
// platform talks to them (the Windows suite runs the Linux build's one on the host).
//   tls_helper server CERT KEY [SECRET]          echoes packages of clients that prove SECRET
//                                                (when given); prints its port, runs until killed
//   tls_helper client PORT FINGERPRINT [SECRET]  proves SECRET (when given), sends a package,
//                                                expects it back, prints "ok"
#include <norb/last_error.h>
#include <norb/net.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

namespace {

struct Echo : IServerSocketListener {
    CSocketServer* server = nullptr;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        server->SendData(c->socket, data, length);
        return 1;
    }
};

struct Expect : IClientSocketListener {
    std::string wanted;
    std::atomic<int> matched{-1};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        matched.store(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) == wanted);
        return 1;
    }
};

int Serve(const char* cert, const char* key, const char* secret) {
    Echo echo;
    CTCPSocketServer server;
    echo.server = &server;
    server.SetBindAddress("127.0.0.1");
    server.SetTlsMode(SOCKET_TLS_ON);
    if (secret && !server.AddAccessToken("helper", secret)) return 1;
    if (!server.SetTlsCertificateFiles(cert, key) || !server.Create(0, 0, 1, &echo, 0, "helper")) return 1;
    printf("%u\n", static_cast<unsigned>(server.GetServerPort()));
    fflush(stdout);
    for (;;) HQ_Sleep(1000);
}

int Connect(uint16_t port, const char* fingerprint, const char* secret) {
    Expect expect;
    for (int i = 0; i < 300000; ++i) expect.wanted += static_cast<char>('a' + i % 26);
    CTCPSocketClient client;
    client.SetTlsMode(SOCKET_TLS_ON);
    client.SetAccessToken(secret);
    if (!client.SetTlsFingerprint(fingerprint) || !client.Create("127.0.0.1", port, 0, 1, &expect, 0, "helper")) {
        char text[256] = {};
        GetNorbLastError(nullptr, nullptr, text, sizeof text);
        printf("connect failed: %s\n", text);
        return 1;
    }
    client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), expect.wanted.data(),
                    static_cast<int32_t>(expect.wanted.size()));
    for (int i = 0; i < 10000 && expect.matched.load() < 0; ++i) HQ_Sleep(1);
    client.Close();
    printf(expect.matched.load() == 1 ? "tls helper client ok\n" : "tls helper client: no echo\n");
    return expect.matched.load() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* secret = argc == 5 ? argv[4] : nullptr;
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "server") == 0) return Serve(argv[2], argv[3], secret);
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "client") == 0) {
        return Connect(static_cast<uint16_t>(atoi(argv[2])), argv[3], secret);
    }
    fprintf(stderr, "usage: tls_helper server CERT KEY [SECRET] | client PORT FINGERPRINT [SECRET]\n");
    return 2;
}
