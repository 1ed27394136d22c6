// norb's TLS client and server against each other: trust by pin, CA or check, the modes
// of the server, what crosses the wire, and large transfers.
#include <norb/net.h>
#include <norb/remotefile.h>

#include "net/token_proof.h"
#include "platform/text_convert.h"
#include "tests/eventually.h"
#include "tests/log_capture.h"
#include "tests/net/socket_pair.h"
#include "tests/net/tls_fixture.h"
#include "tests/net/tls_recording_proxy.h"
#include "tests/net/tls_test_ca.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace tls_test;

namespace {

// Tests norb's TLS client and server in one process over loopback. The fixture holds one
// self-signed certificate per suite; most tests start a server with it, connect a client that
// trusts it in some way, send packages and wait until the listeners' logs show them, since
// delivery happens on other threads. Refusals are checked by Create returning 0 and by the text of
// the last error. The derived CA fixture issues leaves of its own, and the last test replaces
// norb's server with one written directly on OpenSSL.
class TlsTest : public ::testing::Test {
protected:
    // Shared by the tests of a suite, which only read it. The derived CA suite uses the same
    // pointer but makes its own certificate, as its inherited set-up runs again.
    static Certificate* certificate;
    static void SetUpTestSuite() { certificate = new Certificate(); }
    static void TearDownTestSuite() {
        delete certificate;
        // Cleared so that the next suite to use this pointer starts from null and not from a
        // deleted object.
        certificate = nullptr;
    }
    const uint64_t kToServer = static_cast<uint64_t>(SOCKET_TARGET_SERVER);
};
Certificate* TlsTest::certificate = nullptr;

// Makes n bytes that look random but are the same for the same seed, so a test can build the
// expected data again. Each step is a linear congruential generator modulo 2^32, and the top byte
// is taken because the low bits of such a generator repeat after short periods. With seed 0, x
// starts at 1, becomes 1015568748, and the first byte is 60, which is '<'.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

TEST_F(TlsTest, PinnedClientRoundTrips) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    PinnedClient c(certificate->fingerprint, server.port);
    ASSERT_EQ(c.client.SendData(kToServer, "hello over tls", 14), 1);
    ASSERT_TRUE(Eventually([&] { return c.log.Count() == 1; }));
    EXPECT_EQ(c.log.Received()[0], "hello over tls");
    CBaseStringA seen;
    // The client reports the fingerprint of the certificate it was really shown, in the same form
    // that TlsGetCertificateFingerprint gives for the file.
    ASSERT_EQ(c.client.GetServerFingerprint(seen), 1);
    EXPECT_EQ(std::string(seen.GetString()), certificate->fingerprint);
}

TEST_F(TlsTest, FingerprintTextIsCheckedAndTakenInEitherCaseWithColons) {
    CTCPSocketClient client;
    EXPECT_EQ(client.SetTlsFingerprint("SHA256:abc"), 0);
    EXPECT_EQ(client.SetTlsFingerprint(nullptr), 0);
    // Only the prefix is wrong here: substr(7) drops "SHA256:" and keeps the valid digits.
    EXPECT_EQ(client.SetTlsFingerprint(("MD5:" + certificate->fingerprint.substr(7)).c_str()), 0);
    std::string colons = "SHA256:";
    // Starts after the 7 characters of "SHA256:" and takes two digits a round, with a colon before
    // every pair but the first: "ab12" becomes "AB:12".
    for (size_t i = 7; i < certificate->fingerprint.size(); i += 2) {
        if (i > 7) colons += ':';
        colons += static_cast<char>(toupper(certificate->fingerprint[i]));
        colons += static_cast<char>(toupper(certificate->fingerprint[i + 1]));
    }
    TlsServer server(*certificate, SOCKET_TLS_ON);
    PinnedClient c(colons, server.port);
    EXPECT_EQ(c.client.IsConnect(), 1);
}

TEST_F(TlsTest, WrongFingerprintIsRefusedWithBothFingerprints) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    Certificate other;
    LogCapture log;
    // With false the constructor sets the mode and the pin but does not connect, so the test can
    // make the failing Create itself.
    PinnedClient c(other.fingerprint, server.port, false);
    EXPECT_EQ(c.client.Create("127.0.0.1", server.port, 0, 1, &c.log, 0, "tlsc"), 0);
    const std::string text = LastErrorText();
    // LastErrorText puts the error code before the text, hence the "8:". Both fingerprints appear,
    // so a user can compare the one shown with the one expected.
    EXPECT_EQ(text, "8:server certificate " + certificate->fingerprint + " is not the pinned " + other.fingerprint);
    EXPECT_EQ(log.CountContaining("is not the pinned"), 1u);
    // The client gives up during the handshake, so no package reaches the server's listener.
    EXPECT_EQ(server.log.Count(), 0u);
    CBaseStringA seen;
    ASSERT_EQ(c.client.GetServerFingerprint(seen), 1);  // shown, for the user to decide
    EXPECT_EQ(std::string(seen.GetString()), certificate->fingerprint);
}

TEST_F(TlsTest, AClientThatTrustsNoOneConnectsToNoOne) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    CTCPSocketClient client;
    ClientLog log;
    client.SetTlsMode(SOCKET_TLS_ON);
    // The client is in TLS mode but has no pin, CA file or check, and that alone makes Create
    // fail.
    EXPECT_EQ(client.Create("127.0.0.1", server.port, 0, 1, &log, 0, "tlsc"), 0);
    EXPECT_NE(LastErrorText().find("trusts no server"), std::string::npos) << LastErrorText();
    // The server's listener never saw a client, so the refusal does not depend on what the server
    // would have answered.
    EXPECT_EQ(server.log.accepted.load(), 0);
}

// Answers the client's question about a certificate with a fixed value and keeps what it was
// asked. The strings and the port have no lock: the test reads them only after Create has
// returned, when the check has been answered.
struct Check : ITlsServerCheckInterface {
    std::atomic<int> asked{0};
    int32_t answer = 1;
    std::string host, fingerprint;
    uint16_t port = 0;
    int32_t OnTlsServerCertificate(uint64_t userValue, const char* h, uint16_t p, const char* f) override {
        // Shows that the number given to SetTlsServerCheck comes back unchanged, which is how a
        // caller can tell its clients apart in one check.
        EXPECT_EQ(userValue, 77u);
        ++asked;
        host = h;
        port = p;
        fingerprint = f;
        return answer;
    }
};

TEST_F(TlsTest, TheServerCheckIsAskedAndItsAnswerHolds) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    // The answer doubles as the expected result of Create: 1 lets the client in, 0 makes the
    // connection fail.
    for (int32_t answer : {1, 0}) {
        Check check;
        check.answer = answer;
        CTCPSocketClient client;
        ClientLog log;
        client.SetTlsMode(SOCKET_TLS_ON);
        client.SetTlsServerCheck(&check, 77);
        EXPECT_EQ(client.Create("127.0.0.1", server.port, 0, 1, &log, 0, "tlsc"), answer) << LastErrorText();
        // Asked once per connection, even when the answer is no.
        EXPECT_EQ(check.asked.load(), 1);
        EXPECT_EQ(check.host, "127.0.0.1");
        EXPECT_EQ(check.port, server.port);
        EXPECT_EQ(check.fingerprint, certificate->fingerprint);
        if (answer) {
            ASSERT_EQ(client.SendData(kToServer, "checked", 7), 1);
            EXPECT_TRUE(Eventually([&] { return log.Count() == 1; }));
        } else {
            EXPECT_NE(LastErrorText().find("refused by the server check"), std::string::npos) << LastErrorText();
        }
        client.Close();
    }
    // One package over both rounds, from the accepted client alone.
    EXPECT_EQ(server.log.Count(), 1u);
}

// A CA of the suite, and leaves for a name, an address, the past and the wrong host.
class TlsCaTest : public TlsTest {
protected:
    TempFolder folder;
    TestCa ca;
    std::string caFile = folder / "ca.pem";
    void SetUp() override { ca.WriteCa(caFile); }
    // Serves a leaf with altName and validity, and tries a CA-trusting client at host.
    int32_t Connect(const std::string& altName, long fromS, long toS, const char* host) {
        // Both files are written anew on each call, so one test can call this several times with
        // different leaves. Server and client live only for the call.
        const std::string cert = folder / "leaf.crt", key = folder / "leaf.key";
        // The two times are offsets in seconds from now: -60 and 3600 give a leaf valid since a
        // minute ago and for another hour, and the minute in the past keeps a fresh leaf from
        // counting as not yet valid.
        ca.WriteLeaf(cert, key, altName, fromS, toS);
        CTCPSocketServer server;
        ServerLog serverLog;
        serverLog.server = &server;
        serverLog.echo = true;
        server.SetTlsMode(SOCKET_TLS_ON);
        EXPECT_EQ(server.SetTlsCertificateFiles(cert.c_str(), key.c_str()), 1) << LastErrorText();
        EXPECT_EQ(server.Create(0, 0, 1, &serverLog, 0, "tlsca"), 1);
        CTCPSocketClient client;
        ClientLog log;
        client.SetTlsMode(SOCKET_TLS_ON);
        EXPECT_EQ(client.SetTlsCaFile(caFile.c_str()), 1);
        const int32_t made = client.Create(host, server.GetServerPort(), 0, 1, &log, 0, "tlsc");
        // Taken right after Create, before other norb calls, so the text belongs to this attempt.
        // The callers compare it after both ends are closed.
        mError = LastErrorText();
        if (made) {
            // A successful Create is not enough: the echo proves that data flows both ways over
            // the connection the CA vouched for.
            EXPECT_EQ(client.SendData(kToServer, "ca", 2), 1);
            EXPECT_TRUE(Eventually([&] { return log.Count() == 1; }));
        }
        client.Close();
        server.Close();
        return made;
    }
    std::string mError;
};

TEST_F(TlsCaTest, ALeafOfTheCaForTheHostIsTrusted) {
    // The host given to Create is what the leaf must name: an address is matched against an IP
    // entry, a name against a DNS entry.
    EXPECT_EQ(Connect("IP:127.0.0.1", -60, 3600, "127.0.0.1"), 1) << mError;
    EXPECT_EQ(Connect("DNS:localhost", -60, 3600, "localhost"), 1) << mError;
}

TEST_F(TlsCaTest, ExpiredWrongHostOrForeignCertificatesAreRefusedWithTheReason) {
    // Each case breaks one thing and leaves the rest valid, so the reason is certain: a leaf that
    // ended an hour ago, one for another address, and one for another name.
    struct Case {
        const char* altName;
        long fromS, toS;
        const char* host;
        const char* reason;
    } cases[] = {
        {"IP:127.0.0.1", -7200, -3600, "127.0.0.1", "certificate verify failed: certificate has expired"},
        {"IP:127.0.0.2", -60, 3600, "127.0.0.1", "certificate verify failed: IP address mismatch"},
        {"DNS:elsewhere.example", -60, 3600, "localhost", "certificate verify failed: hostname mismatch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Connect(c.altName, c.fromS, c.toS, c.host), 0) << c.altName;
        EXPECT_EQ(mError, std::string("8:") + c.reason);
    }
    // The suite's self-signed certificate does not chain to the CA.
    TlsServer server(*certificate, SOCKET_TLS_ON);
    CTCPSocketClient client;
    ClientLog log;
    client.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(client.SetTlsCaFile(caFile.c_str()), 1);
    EXPECT_EQ(client.Create("127.0.0.1", server.port, 0, 1, &log, 0, "tlsc"), 0);
    EXPECT_NE(LastErrorText().find("certificate verify failed"), std::string::npos) << LastErrorText();
}

TEST_F(TlsCaTest, ACaFileWithoutCertificatesIsRefused) {
    CTCPSocketClient client;
    const std::string empty = folder / "empty.pem";
    FILE* f = fopen(empty.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("no certificate here\n", f);
    fclose(f);
    // An existing file without a PEM certificate is refused just like a missing one, when the file
    // is set and not first when connecting.
    EXPECT_EQ(client.SetTlsCaFile(empty.c_str()), 0);
    EXPECT_EQ(client.SetTlsCaFile((folder / "missing.pem").c_str()), 0);
}

// One server object goes through all the refusals, so each step also shows that the failure before
// it left the object usable.
TEST_F(TlsTest, AServerWithoutCertificateOrInRawModeDoesNotStart) {
    CTCPSocketServer server;
    ServerLog log;
    server.SetTlsMode(SOCKET_TLS_ON);
    EXPECT_EQ(server.Create(0, 0, 1, &log, 0, "nocert"), 0);
    EXPECT_NE(LastErrorText().find("needs a certificate"), std::string::npos) << LastErrorText();
    EXPECT_EQ(server.IsCreated(), 0);
    TempFolder folder;
    // Missing files are refused here, before any Create.
    EXPECT_EQ(server.SetTlsCertificateFiles((folder / "none.crt").c_str(), (folder / "none.key").c_str()), 0);
    EXPECT_EQ(server.SetTlsCertificateFiles(certificate->cert.c_str(), certificate->key.c_str()), 1);
    // The certificate is now in place, so the second argument, 1 for raw mode, is the only thing
    // left that can stop the start.
    EXPECT_EQ(server.Create(0, 1, 1, &log, 0, "raw"), 0);
    EXPECT_NE(LastErrorText().find("not raw mode"), std::string::npos) << LastErrorText();
    Certificate other;
    // Certificate and key are each valid but come from different pairs, which is found when they
    // are set.
    EXPECT_EQ(server.SetTlsCertificateFiles(certificate->cert.c_str(), other.key.c_str()), 0);
    EXPECT_NE(LastErrorText().find("does not belong"), std::string::npos) << LastErrorText();
}

TEST_F(TlsTest, EitherModeServesPlainAndTlsClientsOnOnePortAndRelaysBetweenThem) {
    // Echo is off, so whatever a client receives below must have been relayed from the other
    // client.
    TlsServer server(*certificate, SOCKET_TLS_EITHER, false);
    PinnedClient secure(certificate->fingerprint, server.port);
    // No TLS mode is set on this client, so it speaks the plain protocol to the same port.
    CTCPSocketClient plain;
    ClientLog plainLog;
    ASSERT_EQ(plain.Create("127.0.0.1", server.port, 0, 1, &plainLog, 0, "plain"), 1);
    ASSERT_EQ(secure.client.SendData(kToServer, "from tls", 8), 1);
    ASSERT_EQ(plain.SendData(kToServer, "from plain", 10), 1);
    // Waits until the server has handled a package from each client, so both connections are in
    // use before the broadcasts start.
    ASSERT_TRUE(Eventually([&] { return server.log.Count() == 2; }));
    // Each one's broadcast reaches the other, whatever carries it.
    ASSERT_EQ(secure.client.SendData(static_cast<uint64_t>(SOCKET_TARGET_OTHERS), "tls to plain", 12), 1);
    ASSERT_TRUE(Eventually([&] { return plainLog.Count() == 1; }));
    EXPECT_EQ(plainLog.Received()[0], "tls to plain");
    ASSERT_EQ(plain.SendData(static_cast<uint64_t>(SOCKET_TARGET_OTHERS), "plain to tls", 12), 1);
    ASSERT_TRUE(Eventually([&] { return secure.log.Count() == 1; }));
    EXPECT_EQ(secure.log.Received()[0], "plain to tls");
    plain.Close();
}

TEST_F(TlsTest, OnModeGivesAPlainClientNoAnswerAndClosesIt) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    LogCapture log;
    CTCPSocketClient plain;
    ClientLog plainLog;
    // This succeeds although the server wants TLS: a plain client makes no handshake, so it learns
    // of the mismatch only when the server closes the connection.
    ASSERT_EQ(plain.Create("127.0.0.1", server.port, 0, 1, &plainLog, 0, "plain"), 1);
    plain.SendData(kToServer, "in clear", 8);
    ASSERT_TRUE(Eventually([&] { return plainLog.disconnected.load() == 1; }));
    EXPECT_EQ(plainLog.Count(), 0u);
    EXPECT_EQ(server.log.Count(), 0u);
    // Waited for, because the server may write its log line after the client has already noticed
    // the close.
    EXPECT_TRUE(Eventually([&] { return log.CountContaining("TLS handshake with 127.0.0.1:") == 1; }));
    plain.Close();
}

TEST_F(TlsTest, APlainServerIsNoTlsServer) {
    CTCPSocketServer server;
    ServerLog serverLog;
    server.SetBindAddress("127.0.0.1");
    ASSERT_EQ(server.Create(0, 0, 1, &serverLog, 0, "plain"), 1);
    // Only configured here; the Create below is expected to fail, since the server reads the TLS
    // greeting as plain protocol and sends no TLS reply.
    PinnedClient c(certificate->fingerprint, server.GetServerPort(), false);
    EXPECT_EQ(c.client.Create("127.0.0.1", server.GetServerPort(), 0, 1, &c.log, 0, "tlsc"), 0);
    EXPECT_NE(LastErrorText().find("server did not answer TLS"), std::string::npos) << LastErrorText();
    server.Close();
}

TEST_F(TlsTest, TheWireCarriesNoneOfThePayload) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    RecordingProxy proxy(server.port);
    // Connects to the proxy's port. The pin is tied to the certificate and not to the port, so the
    // relay does not disturb the trust.
    PinnedClient c(certificate->fingerprint, proxy.port);
    const std::string secret = "a payload nobody on the wire may read: " + Pattern(4000, 1);
    ASSERT_EQ(c.client.SendData(kToServer, secret.data(), static_cast<int32_t>(secret.size())), 1);
    ASSERT_TRUE(Eventually([&] { return c.log.Count() == 1; }));
    EXPECT_EQ(c.log.Received()[0], secret);
    const std::string seen = proxy.Seen();
    // The payload is 39 + 4000 = 4039 bytes and passes twice, as package and as echo, so more than
    // 8078 bytes must have been recorded. Without this check an empty recording would pass the
    // searches below.
    EXPECT_GT(seen.size(), 2 * secret.size());  // both ways went through the proxy
    // No 16-byte piece of the payload, nor a package tag, shows on the wire.
    for (size_t at = 0; at + 16 <= secret.size(); at += 16) {
        ASSERT_EQ(seen.find(secret.substr(at, 16)), std::string::npos) << at;
    }
    const char tag[] = {'\xBB', '\xBB', '\xCD', '\xAB'};
    EXPECT_EQ(seen.find(std::string(tag, 4)), std::string::npos);
}

TEST_F(TlsTest, LargeAndManySmallPackagesArriveWholeAndInOrder) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    PinnedClient c(certificate->fingerprint, server.port);
    // 64 MiB in one package, with the small ones sent right behind it, so they must queue without
    // overtaking it.
    const std::string large = Pattern(64u << 20, 7);
    ASSERT_EQ(c.client.SendData(kToServer, large.data(), static_cast<int32_t>(large.size())), 1);
    for (int i = 0; i < 2000; ++i) {
        const std::string small = "small " + std::to_string(i);
        ASSERT_EQ(c.client.SendData(kToServer, small.data(), static_cast<int32_t>(small.size())), 1);
    }
    // One large and 2000 small packages come back. The longer limit allows for 64 MiB being
    // encrypted and decrypted in each direction.
    ASSERT_TRUE(Eventually([&] { return c.log.Count() == 2001; }, 60000));
    const std::vector<std::string> back = c.log.Received();
    EXPECT_TRUE(back[0] == large);
    // Small package i stands at place i + 1, because the large one, sent first, is at 0.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(back[static_cast<size_t>(i) + 1], "small " + std::to_string(i));
}

// SendDataWithFile is for the classes built on the client.
struct FileSender : CTCPSocketClient {
    using CSocketClient::SendDataWithFile;
};

TEST_F(TlsTest, FilePackagesAreEncryptedFromTheFileAndPaddedWhenItEndsEarly) {
    // Echo is off: the server only collects the packages, and the client needs no answers.
    TlsServer server(*certificate, SOCKET_TLS_ON, false);
    TempFolder folder;
    const std::string path = folder / "data.bin";
    const std::string contents = Pattern(3u << 20, 3);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
    FileSender sender;
    ClientLog log;
    sender.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(sender.SetTlsFingerprint(certificate->fingerprint.c_str()), 1);
    ASSERT_EQ(sender.Create("127.0.0.1", server.port, 0, 1, &log, 0, "file"), 1);
    FILE* in = fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // The package is the 4 bytes of "head" and then 2 MiB of the file from offset 1000, read from
    // the open file and not from memory.
    EXPECT_EQ(sender.SendDataWithFile(kToServer, "head", 4, in, 1000, 2u << 20), 1);
    // 100 bytes past the end: the package is still the length announced.
    EXPECT_EQ(sender.SendDataWithFile(kToServer, "tail", 4, in, contents.size() - 50, 150), 0);
    fclose(in);
    ASSERT_TRUE(Eventually([&] { return server.log.Count() == 2; }));
    const std::vector<std::string> got = server.log.Received();
    EXPECT_TRUE(got[0] == "head" + contents.substr(1000, 2u << 20));
    // 4 + 50 + 100 = 154 bytes: the head, the end of the file and the zeros.
    EXPECT_TRUE(got[1] == "tail" + contents.substr(contents.size() - 50) + std::string(100, '\0'));
    sender.Close();
}

TEST_F(TlsTest, TheSelfSignedCertificateNamesItsHostAndKeepsItsKeyPrivate) {
    TempFolder folder;
    const std::string cert = folder / "c.pem", key = folder / "k.pem";
    ASSERT_EQ(TlsMakeSelfSignedCertificate(cert.c_str(), key.c_str(), "localhost"), 1) << LastErrorText();
    CBaseStringA first;
    ASSERT_EQ(TlsGetCertificateFingerprint(cert.c_str(), first), 1);
    // "SHA256:" has 7 characters, and a SHA-256 hash of 32 bytes has 64 hex digits.
    EXPECT_EQ(strlen(first.GetString()), 7u + 64u);
    EXPECT_EQ(std::string(first.GetString()).find_first_not_of("0123456789abcdef", 7), std::string::npos);
#if !defined(_WIN32)
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    // Only the owner may read or write the key file. Windows has no such mode bits, so this is
    // checked elsewhere only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // Made again: a new key and serial, the files replaced.
    ASSERT_EQ(TlsMakeSelfSignedCertificate(cert.c_str(), key.c_str(), "localhost"), 1);
    CBaseStringA second;
    ASSERT_EQ(TlsGetCertificateFingerprint(cert.c_str(), second), 1);
    // The fingerprint is taken over the whole certificate, so a new key or serial changes it, and
    // clients pinned to the old one will refuse the new one.
    EXPECT_NE(std::string(first.GetString()), std::string(second.GetString()));
    // A CA-checking client takes it for "localhost" when the file is its CA.
    CTCPSocketServer server;
    ServerLog serverLog;
    server.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(server.SetTlsCertificateFiles(cert.c_str(), key.c_str()), 1);
    ASSERT_EQ(server.Create(0, 0, 1, &serverLog, 0, "self"), 1);
    CTCPSocketClient client;
    ClientLog log;
    client.SetTlsMode(SOCKET_TLS_ON);
    // A self-signed certificate is its own issuer, so its file can serve as the CA; the client
    // then checks the name too, not just the fingerprint.
    ASSERT_EQ(client.SetTlsCaFile(cert.c_str()), 1);
    EXPECT_EQ(client.Create("localhost", server.GetServerPort(), 0, 1, &log, 0, "self"), 1) << LastErrorText();
    client.Close();
    server.Close();
    // On failure the output string keeps what it held, so callers must go by the return value and
    // not by the text.
    CBaseStringA untouched("kept");
    EXPECT_EQ(TlsGetCertificateFingerprint((folder / "missing.pem").c_str(), untouched), 0);
    EXPECT_EQ(std::string(untouched.GetString()), "kept");
    // The folder for the certificate does not exist, and the call reports failure.
    EXPECT_EQ(TlsMakeSelfSignedCertificate((folder / "no/such/c.pem").c_str(), key.c_str(), "x"), 0);
}

// The file service is the first user: its client writes and reads files through TLS, the
// writes' bodies sent from memory and the reads' answers from the server's output.
TEST_F(TlsTest, TheFileServiceWorksOverTls) {
    TempFolder root;
    CSocketFileServer server;
    server.SetBindAddress("127.0.0.1");
    server.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(server.SetTlsCertificateFiles(certificate->cert.c_str(), certificate->key.c_str()), 1);
    ASSERT_EQ(server.SetRootFolder(norb::detail::NarrowToWide(root.Path().c_str()).c_str()), 1);
    ASSERT_EQ(server.Create(0, "files"), 1);
    CSocketFileClient client;
    client.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(client.SetTlsFingerprint(certificate->fingerprint.c_str()), 1);
    // The file client takes the same TLS settings as the socket client, and they must be set
    // before Create.
    ASSERT_EQ(client.Create("127.0.0.1", server.GetServerPort(), "files"), 1) << LastErrorText();
    const std::string path = root / "over-tls.bin";
    const std::string data = Pattern(3u << 20, 5);
    ASSERT_NE(client.OpenFile(norb::detail::NarrowToWide(path.c_str()).c_str(), W16("wb")), 0);
    // 3 MiB in pieces of 512 KiB makes six writes, at 0, 524288 and so on up to 2621440. The size
    // is an exact multiple, so each piece is full and can be checked against the same number.
    for (uint32_t at = 0; at < data.size(); at += 512u << 10) {
        ASSERT_EQ(client.WriteFile(at, reinterpret_cast<const uint8_t*>(data.data()) + at, 512u << 10, 30000),
                  512u << 10);
    }
    client.CloseFile();
    // Opened again for reading after the close, so the bytes come back through the service and not
    // from the client's own buffer.
    ASSERT_NE(client.OpenFile(norb::detail::NarrowToWide(path.c_str()).c_str(), W16("rb")), 0);
    std::string back(data.size(), '\0');
    for (uint32_t at = 0; at < data.size(); at += 512u << 10) {
        ASSERT_EQ(client.ReadFile(at, reinterpret_cast<uint8_t*>(&back[at]), 512u << 10, 30000), 512u << 10);
    }
    client.CloseFile();
    EXPECT_TRUE(back == data);
    client.Close();
    server.Close();
}

// A TLS server of the test's own that renews its keys and asks the client to renew its
// keys too, again and again, while the client sends from two threads: the client's
// answers must go out before records under its new keys, or the server cannot read them.
TEST_F(TlsTest, KeyUpdatesOfTheServerAreAnsweredWhileTheClientSends) {
    uint16_t port = 0;
    const norb::detail::SocketHandle listening = nettest::Listen(&port);
    constexpr int kUpdates = 20, kSenderPackages = 200;
    std::atomic<int> received{0};
    std::atomic<bool> serverOk{false};
    std::thread server([&] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // Key updates exist only from TLS 1.3 on, so older versions are ruled out.
        SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
        SSL_CTX_use_certificate_chain_file(ctx, certificate->cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx, certificate->key.c_str(), SSL_FILETYPE_PEM);
        // Without session tickets the server sends no extra messages after the handshake, which
        // leaves the key updates as the only ones beside the packages.
        SSL_CTX_set_num_tickets(ctx, 0);
        const norb::detail::SocketHandle s = norb::detail::SocketAccept(listening);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, static_cast<int>(s));
        bool ok = SSL_accept(ssl) == 1;
        // Reads one package: the header, which must come whole from a single read, then as many
        // body bytes as it announces. A read returns at most one record's data, so the loop adds
        // up the parts. A body of length 0 skips the loop and counts as read.
        auto readPackage = [&](std::string* body) {
            tagSOCKETPACKAGEHEADER h{};
            size_t got = 0;
            if (SSL_read_ex(ssl, &h, sizeof h, &got) != 1 || got != sizeof h) return false;
            body->assign(h.length, '\0');
            for (size_t done = 0; done < h.length; done += got) {
                if (SSL_read_ex(ssl, &(*body)[done], h.length - done, &got) != 1) return false;
            }
            return true;
        };
        std::string body;
        // The client's token proof (an empty one) first, accepted.
        const std::vector<uint8_t> accepted = norb::detail::TokenAnswerBody(norb::detail::TokenAnswer::Accepted);
        const tagSOCKETPACKAGEHEADER answerHeader{SOCKET_PACKAGE_TAG, 0, norb::detail::kTokenProofTarget,
                                                  static_cast<uint32_t>(accepted.size())};
        size_t answered = 0;
        // The client waits for this answer before its Create can succeed, so it must go out before
        // anything else.
        ok = ok && readPackage(&body) && SSL_write_ex(ssl, &answerHeader, sizeof answerHeader, &answered) == 1 &&
             SSL_write_ex(ssl, accepted.data(), accepted.size(), &answered) == 1;
        for (int i = 0; ok && i < kUpdates; ++i) {
            // This only schedules the update; it goes out with the next write. That is why each
            // round writes a package after it, and with REQUESTED the client must change its
            // sending keys as well.
            ok = SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) == 1;
            const std::string text = "update " + std::to_string(i);
            tagSOCKETPACKAGEHEADER h{SOCKET_PACKAGE_TAG, 0, 0, static_cast<uint32_t>(text.size())};
            size_t written = 0;
            ok = ok && SSL_write_ex(ssl, &h, sizeof h, &written) == 1 &&
                 SSL_write_ex(ssl, text.data(), text.size(), &written) == 1;
        }
        // The hello, the answers to each update and the sender's packages, all readable.
        while (ok && received.load() < 1 + kUpdates + kSenderPackages) {
            ok = readPackage(&body);
            if (ok) ++received;
        }
        serverOk.store(ok);
        SSL_free(ssl);
        norb::detail::SocketClose(s);
        SSL_CTX_free(ctx);
    });
    struct Answer : ClientLog {
        CSocketClient* client = nullptr;
        int32_t OnClientReceiveData(uint64_t u, uint64_t s, const uint8_t* data, int32_t length) override {
            ClientLog::OnClientReceiveData(u, s, data, length);
            // Answers from the client's receiving side while the sender thread sends too, which
            // makes the two threads compete for the connection just when the keys change.
            return client->SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), data, length);
        }
    } answer;
    CTCPSocketClient client;
    answer.client = &client;
    client.SetTlsMode(SOCKET_TLS_ON);
    ASSERT_EQ(client.SetTlsFingerprint(certificate->fingerprint.c_str()), 1);
    ASSERT_EQ(client.Create("127.0.0.1", port, 0, 1, &answer, 0, "update"), 1) << LastErrorText();
    std::thread sender([&] {
        const std::string piece = Pattern(5000, 9);
        for (int i = 0; i < kSenderPackages; ++i)
            client.SendData(kToServer, piece.data(), static_cast<int32_t>(piece.size()));
    });
    sender.join();
    // The server thread ends once it has read everything or failed, so its result is final after
    // this.
    server.join();
    EXPECT_TRUE(serverOk.load()) << received.load();
    // Needs no waiting: each text is logged before it is answered, and the server has read all the
    // answers by now. The token answer is not among them, as the client handles it itself.
    EXPECT_EQ(answer.Count(), static_cast<size_t>(kUpdates));
    client.Close();
    norb::detail::SocketClose(listening);
}

}  // namespace
