// What a hostile client costs a TLS server: one that never finishes its handshake, sends
// garbage or a ClientHello and then silence or a trickle, never reads, or leaves large
// packages half sent. Each costs only itself, within the same bounds as in clear.
#include <norb/net.h>

#include "tests/log_capture.h"
#include "tests/net/tls_fixture.h"
#include "tests/stress/raw_peer.h"
#include "tests/stress/stress_support.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

using namespace stress;
using namespace tls_test;

namespace {

constexpr uint32_t kAuthTimeoutMs = 400;

// A TLS peer of the test's own over a raw blocking socket: it can stop anywhere.
class TlsPeer {
public:
    explicit TlsPeer(uint16_t port) : raw(port), mCtx(SSL_CTX_new(TLS_client_method())) {
        // OpenSSL writes to the socket itself, without MSG_NOSIGNAL: a write to a closed
        // connection would end the suite.
        signal(SIGPIPE, SIG_IGN);
        SSL_CTX_set_min_proto_version(mCtx, TLS1_3_VERSION);
        mSsl = SSL_new(mCtx);
        SSL_set_fd(mSsl, raw.Fd());
    }
    ~TlsPeer() {
        SSL_free(mSsl);
        SSL_CTX_free(mCtx);
    }
    bool Handshake() { return SSL_connect(mSsl) == 1; }
    bool SendPackage(const void* body, uint32_t length) {
        tagSOCKETPACKAGEHEADER h{SOCKET_PACKAGE_TAG, GetSocketMatchCode(), SOCKET_TARGET_SERVER, length};
        return Write(&h, sizeof h) && Write(body, length);
    }
    bool Write(const void* data, size_t length) {
        size_t written = 0;
        return SSL_write_ex(mSsl, data, length, &written) == 1 && written == length;
    }
    // The bytes of this peer's ClientHello, made without a socket.
    static std::string ClientHello() {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(ctx);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_connect(ssl);
        char* data = nullptr;
        const long n = BIO_get_mem_data(out, &data);
        std::string hello(data, static_cast<size_t>(n));
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        return hello;
    }
    RawPeer raw;

private:
    SSL_CTX* mCtx;
    SSL* mSsl;
};

class TlsBounds : public ::testing::Test {
protected:
    Certificate certificate;
    // A good client gets its answer while the hostile ones wait.
    void ExpectServed(TlsServer& server) {
        PinnedClient good(certificate.fingerprint, server.port);
        ASSERT_EQ(good.client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "good", 4), 1);
        EXPECT_TRUE(WaitFor([&] { return good.log.Count() == 1; }, 10));
    }
};

TEST_F(TlsBounds, UnfinishedHandshakesAreClosedAtTheAuthTimeOut) {
    for (int32_t mode : {SOCKET_TLS_ON, SOCKET_TLS_EITHER}) {
        TlsServer server(certificate, mode);
        server.server.SetAuthTimeout(kAuthTimeoutMs);
        LogCapture log;
        const std::string hello = TlsPeer::ClientHello();
        ASSERT_GT(hello.size(), 5u);
        ASSERT_EQ(hello[0], '\x16');
        RawPeer silent(server.port);            // connects and says nothing
        RawPeer helloThenSilence(server.port);  // a ClientHello, then nothing
        RawPeer trickle(server.port);           // the ClientHello a byte at a time
        ASSERT_TRUE(helloThenSilence.Send(hello.data(), hello.size()));
        ASSERT_TRUE(WaitFor([&] { return server.log.accepted.load() == 3; }, 10));
        ExpectServed(server);
        const auto start = Clock::now();
        for (size_t i = 0; i < hello.size() - 1 && !trickle.WaitClosedByServer(0.02); ++i) trickle.Send(&hello[i], 1);
        EXPECT_TRUE(silent.WaitClosedByServer(10));
        EXPECT_TRUE(helloThenSilence.WaitClosedByServer(10));
        EXPECT_TRUE(trickle.WaitClosedByServer(10));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
        EXPECT_EQ(log.CountContaining("did not finish within"), 3u);
        EXPECT_EQ(server.log.Count(), 1u);
    }
}

TEST_F(TlsBounds, GarbageInsteadOfAClientHelloFailsThatConnectionOnly) {
    for (int32_t mode : {SOCKET_TLS_ON, SOCKET_TLS_EITHER}) {
        TlsServer server(certificate, mode);
        LogCapture log;
        std::vector<std::unique_ptr<RawPeer>> peers;
        // Neither TLS nor a package; a TLS record header with nonsense; a huge record length.
        const std::string garbage[] = {std::string("GET / HTTP/1.1\r\n\r\n"),
                                       std::string("\x16\x03\x01\x00\x05xxxxx", 10),
                                       std::string("\x16\x03\x01\xff\xff", 5) + std::string(2000, 'z')};
        for (const std::string& g : garbage) {
            peers.push_back(std::make_unique<RawPeer>(server.port));
            ASSERT_TRUE(peers.back()->Send(g.data(), g.size()));
        }
        for (auto& p : peers) EXPECT_TRUE(p->WaitClosedByServer(10));
        ExpectServed(server);
        EXPECT_EQ(log.CountContaining("TLS handshake with 127.0.0.1:") +
                      log.CountContaining("starts neither a TLS handshake nor a package"),
                  3u);
    }
}

// Answers each package with 4 MiB.
struct BigAnswers : IServerSocketListener {
    CSocketServer* server = nullptr;
    std::string answer = std::string(4u << 20, 'a');
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t*, int32_t) override {
        server->SendData(c->socket, answer.data(), static_cast<int32_t>(answer.size()));
        return 1;
    }
};

TEST_F(TlsBounds, AClientThatNeverReadsIsDroppedOnceItsOutputStaysAboveTheLimit) {
    BigAnswers answers;
    CTCPSocketServer server;
    answers.server = &server;
    server.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(server.SetTlsCertificateFiles(certificate.cert.c_str(), certificate.key.c_str()), 1);
    server.SetClientOutputLimit(1u << 20, 500);
    ASSERT_EQ(server.Create(0, 0, 1, &answers, 0, "stall"), 1);
    LogCapture log;
    TlsPeer stalled(server.GetServerPort());
    ASSERT_TRUE(stalled.Handshake());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(stalled.SendPackage("more", 4));
    // Meanwhile another client is answered at once.
    CTCPSocketClient good;
    ClientLog goodLog;
    good.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(good.SetTlsFingerprint(certificate.fingerprint.c_str()), 1);
    ASSERT_EQ(good.Create("127.0.0.1", server.GetServerPort(), 0, 1, &goodLog, 0, "good"), 1);
    ASSERT_EQ(good.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "x", 1), 1);
    EXPECT_TRUE(WaitFor([&] { return goodLog.Count() == 1; }, 10));
    // Its output is not read (waiting for the close would read it).
    EXPECT_TRUE(WaitFor([&] { return log.CountContaining("dropped: ") == 1; }, 15));
    EXPECT_TRUE(stalled.raw.WaitClosedByServer(15));

    good.Close();
    server.Close();
}

TEST_F(TlsBounds, HalfSentPackagesStayWithinTheReceiveBudget) {
    constexpr uint64_t kBudget = 16u << 20;
    constexpr uint32_t kPackage = 10u << 20;
    TlsServer server(certificate, SOCKET_TLS_ON);
    server.server.SetReceiveBudget(kBudget);
    std::vector<std::unique_ptr<TlsPeer>> peers;
    std::vector<uint8_t> block(kPackage - 1, 0x5a);
    int refused = 0;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<TlsPeer>(server.port));
        TlsPeer& p = *peers.back();
        ASSERT_TRUE(p.Handshake());
        tagSOCKETPACKAGEHEADER h{SOCKET_PACKAGE_TAG, GetSocketMatchCode(), SOCKET_TARGET_SERVER, kPackage};
        if (!p.Write(&h, sizeof h) || !p.Write(block.data(), block.size())) ++refused;
    }
    // One package fits the budget; the others' connections are closed.
    EXPECT_TRUE(WaitFor([&] { return server.server.GetClientCount() <= 1; }, 30)) << server.server.GetClientCount();
    peers.clear();
    EXPECT_TRUE(WaitFor([&] { return server.server.GetClientCount() == 0; }, 30));
    ExpectServed(server);
}

}  // namespace
