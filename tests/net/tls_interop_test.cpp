// norb's TLS client and server against peers written elsewhere: Python's ssl module, and
// norb of the other platform (the Linux build's helper program, from the Windows suite).
#include <norb/net.h>

#include "tests/eventually.h"
#include "tests/host_service.h"
#include "tests/net/tls_fixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#ifndef NORB_TEST_TLS_PEER
#error "NORB_TEST_TLS_PEER names the Python TLS peer"
#endif

using namespace tls_test;

namespace {

// Runs norb's TLS against peers in other processes, in both directions, so an error that norb's
// client and server share cannot hide. Where norb serves, the peer is started with the port and
// the fingerprint, and is judged by its exit status, its "ok" line and what the server log
// counted. Where norb connects, the peer is started first and its first output line is the port;
// the norb client then pins the certificate whose files the peer was given. The tests against the
// other platform's helper skip themselves when its path is empty.
TEST(TlsInterop, PythonClientAgainstNorbServer) {
    Certificate certificate;
    TlsServer server(certificate, SOCKET_TLS_ON);
    const norb_test::HostRun peer =
        norb_test::RunOnHost("python3 " NORB_TEST_TLS_PEER " client " + std::to_string(server.port) + " " +
                             certificate.fingerprint + " 2>&1");
    EXPECT_NE(peer.output.find("tls peer client ok"), std::string::npos) << peer.output;
    EXPECT_EQ(peer.status, 0) << peer.output;
    // The log counts packages that passed the server's framing, so one package means the peer's
    // bytes were decrypted and parsed, not merely that a handshake was made.
    EXPECT_EQ(server.log.Count(), 1u);
}

// Answers "reply:" and what came.
struct Reply : IClientSocketListener {
    // Must be set before Create, since a package can arrive on the client as soon as it is
    // connected.
    CSocketClient* client = nullptr;
    std::atomic<int> got{0};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        // What came is sent back with a prefix, so the peer can tell an answer from a plain echo:
        // "abc" returns as "reply:abc".
        const std::string reply = "reply:" + std::string(reinterpret_cast<const char*>(data), length);
        client->SendData(0, reply.data(), static_cast<int32_t>(reply.size()));
        ++got;
        return 1;
    }
};

TEST(TlsInterop, NorbClientAgainstPythonServer) {
    Certificate certificate;
    norb_test::HostProcess peer;
    ASSERT_TRUE(peer.Start({"python3", NORB_TEST_TLS_PEER, "server", norb_test::HostPath(certificate.cert),
                            norb_test::HostPath(certificate.key)},
                           {}, true));
    // atoi gives 0 for a line that is no number, such as an error message, so the check below
    // stops the test and shows that line.
    const int port = atoi(peer.FirstLine().c_str());
    ASSERT_GT(port, 0) << peer.FirstLine();
    Reply reply;
    CTCPSocketClient client;
    reply.client = &client;
    client.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(client.SetTlsFingerprint(certificate.fingerprint.c_str()), 1);
    ASSERT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(port), 0, 1, &reply, 0, "tlsinterop"), 1)
        << LastErrorText();
    ASSERT_TRUE(Eventually([&] { return reply.got.load() == 1; }));
    // The peer ends by itself after its exchange. The client stays open until then, because
    // closing it earlier could cut off the reply that the peer still has to read.
    const norb_test::HostRun rest = peer.Wait();
    EXPECT_EQ(rest.status, 0) << rest.output;
    EXPECT_NE(rest.output.find("tls peer server ok"), std::string::npos) << rest.output;
    client.Close();
}

// The helper program of the other platform's build: norb of Linux against norb of
// Windows both ways. Without such a build (the Windows suite built alone) there is none.
std::string OtherHelper() { return NORB_TEST_TLS_HELPER; }

TEST(TlsInterop, NorbClientAgainstTheOtherBuildsServer) {
    if (OtherHelper().empty()) GTEST_SKIP() << "no helper of the other platform's build";
    Certificate certificate;
    norb_test::HostProcess helper;
    // The helper serves until it is killed, so unlike the Python server it is not waited for; only
    // its first line is read.
    ASSERT_TRUE(helper.Start(
        {OtherHelper(), "server", norb_test::HostPath(certificate.cert), norb_test::HostPath(certificate.key)}, {},
        true));
    const int port = atoi(helper.FirstLine().c_str());
    ASSERT_GT(port, 0) << helper.FirstLine();
    PinnedClient c(certificate.fingerprint, static_cast<uint16_t>(port));
    // One MiB is far more than the 16 KiB of plaintext a TLS record can hold, so the package has
    // to be split over many records and put together again on both sides.
    const std::string body(1u << 20, 'w');
    ASSERT_EQ(
        c.client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), body.data(), static_cast<int32_t>(body.size())),
        1);
    ASSERT_TRUE(Eventually([&] { return c.log.Count() == 1; }));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a MiB each.
    EXPECT_TRUE(c.log.Received()[0] == body);
}

TEST(TlsInterop, TheOtherBuildsClientAgainstNorbServer) {
    if (OtherHelper().empty()) GTEST_SKIP() << "no helper of the other platform's build";
    Certificate certificate;
    TlsServer server(certificate, SOCKET_TLS_ON);
    // The helper sends 300000 bytes and prints its "ok" line only when the same bytes come back,
    // so the server has to echo here.
    const norb_test::HostRun run = norb_test::RunOnHost(norb_test::HostWord(OtherHelper()) + " client " +
                                                        std::to_string(server.port) + " " + certificate.fingerprint);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("tls helper client ok"), std::string::npos) << run.output;
}

// Access tokens between the platforms: only the right token gets its package answered.
TEST(TlsInterop, TheOtherBuildsClientsProveTheirTokensToNorbServer) {
    if (OtherHelper().empty()) GTEST_SKIP() << "no helper of the other platform's build";
    Certificate certificate;
    ServerLog log;
    CTCPSocketServer server;
    log.server = &server;
    log.echo = true;
    server.SetBindAddress("127.0.0.1");
    server.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(server.SetTlsCertificateFiles(certificate.cert.c_str(), certificate.key.c_str()), 1);
    ASSERT_EQ(server.AddAccessToken("other", "across platforms"), 1);
    ASSERT_EQ(server.Create(0, 0, 1, &log, 0, "tokens"), 1) << LastErrorText();
    // Ends with a space: each run below appends its token as one quoted word, since both tokens
    // contain spaces and the helper takes exactly one SECRET argument.
    const std::string client = norb_test::HostWord(OtherHelper()) + " client " +
                               std::to_string(server.GetServerPort()) + " " + certificate.fingerprint + " ";
    const norb_test::HostRun wrong = norb_test::RunOnHost(client + norb_test::HostWord("not it"));
    EXPECT_NE(wrong.output.find("connect failed: access token refused by the server"), std::string::npos)
        << wrong.output;
    const norb_test::HostRun right = norb_test::RunOnHost(client + norb_test::HostWord("across platforms"));
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_NE(right.output.find("tls helper client ok"), std::string::npos) << right.output;
    // Two clients came but one package counts: the refused one never got as far as sending its
    // body.
    EXPECT_EQ(log.Count(), 1u);
    server.Close();
}

TEST(TlsInterop, NorbClientProvesItsTokenToTheOtherBuildsServer) {
    if (OtherHelper().empty()) GTEST_SKIP() << "no helper of the other platform's build";
    Certificate certificate;
    norb_test::HostProcess helper;
    ASSERT_TRUE(helper.Start({OtherHelper(), "server", norb_test::HostPath(certificate.cert),
                              norb_test::HostPath(certificate.key), "across platforms"},
                             {}, true));
    const int port = atoi(helper.FirstLine().c_str());
    ASSERT_GT(port, 0) << helper.FirstLine();
    // The wrong token goes first against the same helper process, so the second round also shows
    // that a refusal leaves the server able to take the next client.
    for (const char* secret : {"not it", "across platforms"}) {
        ClientLog log;
        CTCPSocketClient client;
        client.SetTlsMode(SOCKET_TLS_ON);
        ASSERT_EQ(client.SetTlsFingerprint(certificate.fingerprint.c_str()), 1);
        client.SetAccessToken(secret);
        const bool right = strcmp(secret, "across platforms") == 0;
        // Create itself reports the refusal, so a caller never holds a connected client whose
        // token was turned down.
        ASSERT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(port), 0, 1, &log, 0, "tokens"), right ? 1 : 0);
        if (!right) {
            EXPECT_EQ(LastErrorText(), std::to_string(NORB_ERROR_TLS) + ":access token refused by the server");
            continue;
        }
        ASSERT_EQ(client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "over", 4), 1);
        ASSERT_TRUE(Eventually([&] { return log.Count() == 1; }));
        EXPECT_EQ(log.Received()[0], "over");
        client.Close();
    }
}

}  // namespace
