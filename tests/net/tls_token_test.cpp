// Access tokens over TLS end to end: norb's server against norb's client and against a
// Python client, norb's client against a Python server. A client that has not proved a
// token gets nothing of its own to the server's listener.
#include <norb/net.h>

#include "tests/eventually.h"
#include "tests/host_service.h"
#include "tests/last_error_expect.h"
#include "tests/log_capture.h"
#include "tests/net/socket_pair.h"
#include "tests/net/tls_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#ifndef NORB_TEST_TLS_PEER
#error "NORB_TEST_TLS_PEER names the Python TLS peer"
#endif

namespace {

// Answers every package with "<identity the client proved>:<the package>".
struct IdentityEcho : IServerSocketListener {
    // Set by the fixture before the server starts, because OnServerReceiveData uses it without a
    // null check.
    CTCPSocketServer* server = nullptr;
    // Atomic because the test body polls these counters while callbacks may be running on another
    // thread.
    std::atomic<int> received{0};
    std::atomic<int> closed{0};
    // Called with the server's client lock held, which the analysis cannot see.
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override
        NORB_THREAD_ANNOTATION(no_thread_safety_analysis) {
        ++received;
        CBaseStringA identity;
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
        // returning int32_t cannot do.
        EXPECT_EQ(server->GetClientIdentity_Locked(c->socket, identity), 1);
        // The package has a length and no terminator, so the string is built from both. With
        // identity "bob" and package "hi" the reply is "bob:hi".
        const std::string reply =
            std::string(identity.GetString()) + ":" + std::string(reinterpret_cast<const char*>(data), length);
        server->SendData(c->socket, reply.data(), static_cast<int32_t>(reply.size()));
        return 1;
    }
    void OnServerCloseClient(uint64_t, tagCLIENTSOCKETINFO*) override { ++closed; }
};

using tls_test::ClientLog;

// One certificate for the whole suite.
const tls_test::Certificate& TheCertificate() {
    // Built on first use and deliberately not deleted, so no test or static destructor can find it
    // already destroyed.
    static tls_test::Certificate* certificate = new tls_test::Certificate;
    return *certificate;
}

// A TLS server that knows two tokens, alice's and bob's. SetUp only configures it; a test changes
// further settings such as the deadline, then calls Start, and only then connects with Connect or
// Python.
class TokenServer : public ::testing::Test {
protected:
    void SetUp() override {
        echo.server = &server;
        server.SetTlsMode(SOCKET_TLS_ON);
        ASSERT_EQ(server.SetTlsCertificateFiles(TheCertificate().cert.c_str(), TheCertificate().key.c_str()), 1);
        ASSERT_EQ(server.AddAccessToken("alice", "alice's secret"), 1);
        ASSERT_EQ(server.AddAccessToken("bob", "bob's secret"), 1);
    }
    void Start(int32_t tlsMode = SOCKET_TLS_ON) {
        server.SetTlsMode(tlsMode);
        ASSERT_EQ(server.Create(0, 0, 1, &echo, 0, "tokens"), 1);
        // The port is known only once Create has succeeded. Connect and Python both use it, so
        // Start has to run first.
        port = server.GetServerPort();
    }
    // A TLS client that trusts the suite's certificate and proves the secret given.
    int32_t Connect(CTCPSocketClient& client, ClientLog& replies, const char* secret) {
        client.SetTlsMode(SOCKET_TLS_ON);
        EXPECT_EQ(client.SetTlsFingerprint(TheCertificate().fingerprint.c_str()), 1);
        client.SetAccessToken(secret);
        return client.Create("127.0.0.1", port, 0, 1, &replies, 0, "token");
    }
    // Runs the Python peer as a client to its end and returns what it printed. This blocks until
    // the peer exits, so a peer that waits to be closed holds the test until the server does so.
    // Standard error is merged into the output, so a Python failure shows up in the test's
    // message.
    std::string Python(const std::string& token, const std::string& mode = "") {
        const norb_test::HostRun run =
            norb_test::RunOnHost("python3 " + norb_test::HostWord(NORB_TEST_TLS_PEER) + " client " +
                                 std::to_string(port) + " " + TheCertificate().fingerprint + " " +
                                 norb_test::HostWord(token) + (mode.empty() ? "" : " " + mode) + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }

    IdentityEcho echo;  // outlives the server that calls it
    CTCPSocketServer server;
    uint16_t port = 0;
};

TEST_F(TokenServer, TheRightTokenGetsItsIdentityAndItsRequestsAnswered) {
    Start();
    ClientLog replies;
    CTCPSocketClient client;
    // Create covers the token exchange as well as the connection: it gives 1 here and 0 for a bad
    // secret in the next test.
    ASSERT_EQ(Connect(client, replies, "bob's secret"), 1);
    ASSERT_EQ(client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "hi", 2), 1);
    ASSERT_TRUE(Eventually([&] { return replies.Count() == 1; }));
    // The prefix shows that the identity was found from the secret, since the client never sends
    // the name "bob".
    EXPECT_EQ(replies.Received().at(0), "bob:hi");
}

// The first secret differs from alice's only in the case of its last letter. An empty secret and a
// null one are both reported as a missing token, not as a wrong one.
TEST_F(TokenServer, AWrongOrMissingTokenIsRefusedAndNothingReachesTheListener) {
    Start();
    struct Case {
        const char* secret;
        const char* reason;
    } cases[] = {{"alice's secreT", "access token refused by the server"},
                 {"", "access token required by the server"},
                 {nullptr, "access token required by the server"}};
    for (const Case& c : cases) {
        // Created anew for each case, so the counts below cover this one connection attempt.
        LogCapture log;
        ClientLog replies;
        CTCPSocketClient client;
        EXPECT_EQ(Connect(client, replies, c.secret), 0) << c.reason;
        const RecordedError e = ReadLastError();
        EXPECT_EQ(e.code, NORB_ERROR_TLS);
        EXPECT_EQ(e.text, c.reason);
        EXPECT_EQ(log.CountContaining(c.reason), 1u);
        // This prefix is common to alice's real secret and the wrong guess, so a log line holding
        // either would be counted.
        EXPECT_EQ(log.CountContaining("alice's secre"), 0u);  // the secret is never logged
    }
    // Waiting for all three closes first gives the zero below its meaning: by then no refused
    // client is left that could still deliver a package.
    EXPECT_TRUE(Eventually([&] { return echo.closed.load() == 3; }));
    EXPECT_EQ(echo.received.load(), 0);
}

TEST_F(TokenServer, APythonClientProvesItsTokenOrIsRefused) {
    Start();
    EXPECT_NE(Python("alice's secret").find("tls peer echo alice:ping over tls"), std::string::npos);
    struct Case {
        const char* token;
        const char* mode;
        const char* answer;
    } cases[] = {{"wrong", "", "tls peer answer refused"},
                 {"-", "", "tls peer answer required"},
                 {"alice's secret", "request-first", "tls peer answer required"}};
    for (const Case& c : cases) {
        const std::string out = Python(c.token, c.mode);
        EXPECT_NE(out.find(c.answer), std::string::npos) << out;
        EXPECT_NE(out.find("tls peer closed after the answer"), std::string::npos) << out;
    }
    // The one package is the ping of the accepted client; the request sent before its proof is not
    // counted.
    EXPECT_EQ(echo.received.load(), 1);
}

TEST_F(TokenServer, ASilentClientIsClosedAtTheDeadline) {
    // Set before Start, and short so that the test does not sit through the default deadline.
    server.SetAuthTimeout(300);
    Start();
    LogCapture log;
    // Handshake done, then nothing; and a connection that never even starts its handshake.
    norb::detail::SocketHandle raw = norb::detail::SocketOpen(norb::detail::SocketKind::Tcp4);
    uint32_t loopback = 0;
    norb::detail::Ipv4TextToBinary("127.0.0.1", &loopback);
    // Only the TCP connection is made and no byte follows, so this client stays in the handshake
    // stage until the server gives up on it.
    ASSERT_EQ(norb::detail::SocketConnect4(raw, loopback, port), 0);
    const std::string out = Python("-", "silent");
    EXPECT_NE(out.find("tls peer: closed without an answer"), std::string::npos) << out;
    // Both clients are reported closed to the listener, even the one that never finished its
    // handshake.
    EXPECT_TRUE(Eventually([&] { return echo.closed.load() == 2; }));
    // One deadline for both: the handshake's and the proof's.
    EXPECT_EQ(log.CountContaining("access token not proved within 300 ms by 127.0.0.1"), 1u);
    EXPECT_EQ(log.CountContaining("closed: its TLS handshake did not finish within 300 ms"), 1u);
    norb::detail::SocketClose(raw);
}

// The size in the package's header is enough for the server to drop the client without an answer.
// The log must not mention the deadline, which shows that the size ended the connection and not
// the time-out.
TEST_F(TokenServer, APackageLargerThanAProofEndsTheClientBeforeItsBody) {
    Start();
    LogCapture log;
    const std::string out = Python("-", "big-first");
    EXPECT_NE(out.find("tls peer: closed without an answer"), std::string::npos) << out;
    EXPECT_EQ(log.CountContaining("a package of 1048576 bytes before its access token proof"), 1u);
    EXPECT_EQ(log.CountContaining("not proved within"), 0u);
}

TEST_F(TokenServer, AClientThatHasNotProvedHearsNothingOfTheOthers) {
    // Long enough for alice to connect and send while the silent client is still waiting, short
    // enough that the wait for its end stays brief.
    server.SetAuthTimeout(2000);
    Start();
    LogCapture log;
    norb_test::HostProcess silent;
    ASSERT_TRUE(silent.Start(
        {"python3", NORB_TEST_TLS_PEER, "client", std::to_string(port), TheCertificate().fingerprint, "-", "silent"},
        {}, true));
    ASSERT_EQ(silent.FirstLine(), "tls peer up");
    // The silent client must be fully connected before the broadcast goes out. Otherwise it would
    // hear nothing simply because it was not there yet, and the test would prove nothing.
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("TLS set up with 127.0.0.1") == 1; }));
    ClientLog replies;
    CTCPSocketClient client;
    ASSERT_EQ(Connect(client, replies, "alice's secret"), 1);
    // To every client, the sender included: only the sender has it.
    ASSERT_EQ(client.SendData(static_cast<uint64_t>(SOCKET_TARGET_ALL), "to all", 6), 1);
    ASSERT_TRUE(Eventually([&] { return replies.Count() == 1; }));
    EXPECT_EQ(replies.Received().at(0), "to all");
    // The peer exits once the deadline closes it. Its last line says it got no answer, so the
    // broadcast did not reach it.
    const norb_test::HostRun rest = silent.Wait();
    EXPECT_EQ(rest.status, 0) << rest.output;
    EXPECT_NE(rest.output.find("tls peer: closed without an answer"), std::string::npos) << rest.output;
}

TEST_F(TokenServer, ASecondWrongProofFromTheAddressIsCheckedLater) {
    Start();
    LogCapture log;
    // Taken before the first guess, so the span measured at the end includes the whole one-second
    // delay that follows a first failure.
    const uint32_t start = MS_GetTime();
    ClientLog first, second;
    CTCPSocketClient a, b;
    EXPECT_EQ(Connect(a, first, "guess one"), 0);
    // With no earlier failure the first guess is checked at once, so no delay is logged yet.
    EXPECT_EQ(log.CountContaining("checked in"), 0u);
    EXPECT_EQ(Connect(b, second, "guess two"), 0);
    // Held back after the first failure, and answered only once the delay has passed.
    EXPECT_EQ(log.CountContaining("access token of 127.0.0.1 checked in"), 1u);
    // Unsigned subtraction gives the right span even if the tick counter wraps in between.
    EXPECT_GE(MS_GetTime() - start, 1000u);
    EXPECT_EQ(ReadLastError().text, "access token refused by the server");
    EXPECT_EQ(log.CountContaining("access token refused for 127.0.0.1 (2 failures"), 1u);
}

TEST_F(TokenServer, PlainClientsAreRefusedWhereTokensAreWanted) {
    // This mode also admits connections without TLS, so the refusal must come from the token rule
    // and not from the TLS mode.
    Start(SOCKET_TLS_EITHER);
    ClientLog replies;
    CTCPSocketClient plain;
    // The results of Create and SendData are left unchecked, as the refusal may arrive before or
    // after either. What counts is the disconnect, with nothing delivered in either direction.
    plain.Create("127.0.0.1", port, 0, 1, &replies, 0, "plain");
    plain.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "in clear", 8);
    EXPECT_TRUE(Eventually([&] { return replies.disconnected.load() == 1; }));
    EXPECT_EQ(echo.received.load(), 0);
    EXPECT_EQ(replies.Count(), 0u);
}

// Checks the client against a separate implementation of the server's side, once with the right
// secret and once with a wrong one.
TEST(TokenClient, NorbClientAgainstPythonServer) {
    for (const char* secret : {"the secret", "not it"}) {
        norb_test::HostProcess peer;
        ASSERT_TRUE(peer.Start({"python3", NORB_TEST_TLS_PEER, "server", norb_test::HostPath(TheCertificate().cert),
                                norb_test::HostPath(TheCertificate().key), "the secret"},
                               {}, true));
        // The peer prints its port as its first line. atoi gives 0 for text that is no number,
        // which the next check turns into a failure.
        const int port = atoi(peer.FirstLine().c_str());
        ASSERT_GT(port, 0) << peer.FirstLine();
        struct Reply : IClientSocketListener {
            CSocketClient* client = nullptr;
            int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
                const std::string reply = "reply:" + std::string(reinterpret_cast<const char*>(data), length);
                client->SendData(0, reply.data(), static_cast<int32_t>(reply.size()));
                return 1;
            }
        } reply;
        // Declared after reply, so it is destroyed first and cannot call a listener that is
        // already gone.
        CTCPSocketClient client;
        reply.client = &client;
        client.SetTlsMode(SOCKET_TLS_ON);
        ASSERT_EQ(client.SetTlsFingerprint(TheCertificate().fingerprint.c_str()), 1);
        client.SetAccessToken(secret);
        const bool right = std::string(secret) == "the secret";
        EXPECT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(port), 0, 1, &reply, 0, "python"), right ? 1 : 0);
        // The client stays open until the peer has exited, so closing it cannot cut the exchange
        // short.
        const norb_test::HostRun rest = peer.Wait();
        EXPECT_EQ(rest.status, 0) << rest.output;
        EXPECT_NE(rest.output.find(right ? "tls peer server ok" : "tls peer refused the proof"), std::string::npos)
            << rest.output;
        client.Close();
    }
}

}  // namespace
