// A TLS server with a certificate of its own and the clients that talk to it, for the TLS
// suites: certificates made once per suite in a temporary folder.
#pragma once

#include <norb/last_error.h>
#include <norb/net.h>

#include "tests/eventually.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tls_test {

// The messages a listener got, in order, read from the test's thread meanwhile.
class ReceivedMessages {
public:
    void Add(const uint8_t* data, int32_t length) {
        std::lock_guard<std::mutex> g(mMutex);
        mReceived.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(mMutex);
        return mReceived.size();
    }
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> g(mMutex);
        return mReceived;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mReceived;
};

// Packages the server got; echo sends each back.
struct ServerLog : IServerSocketListener, ReceivedMessages {
    std::atomic<int> accepted{0}, closed{0};
    CSocketServer* server = nullptr;
    bool echo = false;
    int32_t OnServerAcceptClient(uint64_t, tagCLIENTSOCKETINFO*) override {
        ++accepted;
        return 1;
    }
    void OnServerCloseClient(uint64_t, tagCLIENTSOCKETINFO*) override { ++closed; }
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        Add(data, length);
        if (echo) server->SendData(c->socket, data, length);
        return 1;
    }
};

// Packages the client got.
struct ClientLog : IClientSocketListener, ReceivedMessages {
    std::atomic<int> disconnected{0};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        Add(data, length);
        return 1;
    }
    void OnClientDisconnectFromServer(uint64_t, uint64_t) override { ++disconnected; }
};

inline std::string LastErrorText() {
    char text[512] = {};
    int32_t code = 0;
    GetNorbLastError(&code, nullptr, text, sizeof text);
    return std::to_string(code) + ":" + text;
}

// A self-signed certificate for "127.0.0.1" in a folder of the suite.
struct Certificate {
    TempFolder folder;
    std::string cert = folder / "server.crt";
    std::string key = folder / "server.key";
    std::string fingerprint;
    explicit Certificate(const char* commonName = "127.0.0.1") {
        EXPECT_EQ(TlsMakeSelfSignedCertificate(cert.c_str(), key.c_str(), commonName), 1) << LastErrorText();
        CBaseStringA text;
        EXPECT_EQ(TlsGetCertificateFingerprint(cert.c_str(), text), 1) << LastErrorText();
        fingerprint = text.GetString();
    }
};

// A TLS server (mode given) on an ephemeral port of 127.0.0.1.
struct TlsServer {
    CTCPSocketServer server;
    ServerLog log;
    uint16_t port = 0;
    TlsServer(const Certificate& certificate, int32_t mode, bool echo = true) {
        log.server = &server;
        log.echo = echo;
        server.SetBindAddress("127.0.0.1");
        server.SetTlsMode(mode);
        EXPECT_EQ(server.SetTlsCertificateFiles(certificate.cert.c_str(), certificate.key.c_str()), 1)
            << LastErrorText();
        EXPECT_EQ(server.Create(0, 0, 1, &log, 0, "tls"), 1) << LastErrorText();
        port = server.GetServerPort();
    }
    ~TlsServer() { server.Close(); }
};

// A TLS client pinned to the certificate.
struct PinnedClient {
    CTCPSocketClient client;
    ClientLog log;
    PinnedClient(const std::string& fingerprint, uint16_t port, bool expectConnect = true) {
        client.SetTlsMode(SOCKET_TLS_ON);
        EXPECT_EQ(client.SetTlsFingerprint(fingerprint.c_str()), 1);
        if (expectConnect) {
            EXPECT_EQ(client.Create("127.0.0.1", port, 0, 1, &log, 0, "tlsc"), 1) << LastErrorText();
        }
    }
    ~PinnedClient() { client.Close(); }
};

}  // namespace tls_test
