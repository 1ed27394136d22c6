// TCP and UDP over IPv6 loopback (::1), dual-stack servers, and the failures of
// IPv6 connects, next to the IPv4 calls that keep their own behaviour.
#include <norb/net.h>

#include "tests/log_capture.h"

#include "platform/socket.h"
#include "tests/eventually.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace norb::detail;

namespace {

#if defined(_WIN32)
const int kRefused = 10061;  // WSAECONNREFUSED
#else
const int kRefused = ECONNREFUSED;
#endif

// Echoes what it receives and keeps each client's address and port as the record has them.
struct EchoServer : IServerSocketListener {
    std::mutex m;
    std::vector<std::string> peers;  // "<address> <port>"
    CTCPSocketServer server;
    int32_t OnServerAcceptClient(uint64_t, tagCLIENTSOCKETINFO* c) override {
        std::lock_guard<std::mutex> g(m);
        peers.push_back(std::string(c->address.GetString()) + " " + std::to_string(c->port));
        return 1;
    }
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        server.SendData(c->socket, data, length);
        return 1;
    }
    std::vector<std::string> Peers() {
        std::lock_guard<std::mutex> g(m);
        return peers;
    }
    // Listens on address with a port the system chooses; the port, 0 on failure.
    uint16_t Start(const char* address, int32_t raw) {
        if (!server.SetBindAddress(address) || !server.Create(0, raw, 1, this, 0, "v6")) return 0;
        return server.GetServerPort();
    }
};

struct Replies : IClientSocketListener {
    std::mutex m;
    std::string got;
    std::vector<uint64_t> made;
    void OnClientSocketCreate(uint64_t, uint64_t sock) override {
        std::lock_guard<std::mutex> g(m);
        made.push_back(sock);
    }
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        std::lock_guard<std::mutex> g(m);
        got.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return 1;
    }
    std::string Got() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
};

// The local port of the client's connection, as the server sees it in its record.
std::string LocalPortOf(uint64_t sock) { return std::to_string(LocalPort(sock)); }

// Sends text and waits for all of it to come back.
bool RoundTrip(CSocketClient& client, Replies& replies, const std::string& text) {
    if (!client.SendData(SOCKET_TARGET_SERVER, text.data(), static_cast<int32_t>(text.size()))) return false;
    return Eventually([&] { return replies.Got() == text; });
}

TEST(Ipv6, LoopbackRoundTripsInBothModes) {
    struct Case {
        const char* bind;
        const char* host;
        int32_t raw;
    };
    for (const Case& c : {Case{"::1", "::1", 0}, Case{"::1", "[::1]", 1}, Case{"[::1]", "::1", 1}}) {
        SCOPED_TRACE(std::string(c.bind) + " <- " + c.host + (c.raw ? " raw" : " package"));
        EchoServer s;
        const uint16_t port = s.Start(c.bind, c.raw);
        ASSERT_NE(port, 0);
        Replies r;
        CTCPSocketClient client;
        ASSERT_EQ(client.CreateEx(c.host, port, c.raw, 1, &r, 0, "v6"), 1);
        EXPECT_EQ(r.made, std::vector<uint64_t>{client.GetSocketFd()});
        EXPECT_TRUE(RoundTrip(client, r, "over ::1"));
        ASSERT_TRUE(Eventually([&] { return s.Peers().size() == 1; }));
        EXPECT_EQ(s.Peers()[0], "::1 " + LocalPortOf(client.GetSocketFd()));

        CBaseStringA address;
        EXPECT_EQ(GetPeerAddressText(client.GetSocketFd(), address), port);
        EXPECT_STREQ(address.GetString(), "::1");
    }
}

// The IPv4 query keeps to IPv4: an IPv6 peer fails with its log line and the buffer stays.
TEST(Ipv6, Ipv4PeerQueryRefusesAnIpv6Peer) {
    EchoServer s;
    const uint16_t port = s.Start("::1", 1);
    ASSERT_NE(port, 0);
    CTCPSocketClient client;
    ASSERT_EQ(client.CreateEx("::1", port, 1, 1, nullptr, 0, "v6"), 1);
    LogCapture log;
    char buffer[64] = "untouched";
    EXPECT_EQ(GetPeerAddrPort(client.GetSocketFd(), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(log.CountContaining("getpeername of socket " + std::to_string(static_cast<int>(client.GetSocketFd())) +
                                  " error:"),
              1u);
}

TEST(Ipv6, DualStackServerTakesBothFamilies) {
    EchoServer s;
    const uint16_t port = s.Start("::", 0);
    ASSERT_NE(port, 0);
    Replies r4, r4ex, r6;
    CTCPSocketClient ipv4, ipv4ex, ipv6;
    ASSERT_EQ(ipv4.Create("127.0.0.1", port, 0, 1, &r4, 0, "v4"), 1);
    ASSERT_EQ(ipv4ex.CreateEx("127.0.0.1", port, 0, 1, &r4ex, 0, "v4ex"), 1);
    ASSERT_EQ(ipv6.CreateEx("::1", port, 0, 1, &r6, 0, "v6"), 1);
    EXPECT_TRUE(RoundTrip(ipv4, r4, "from IPv4"));
    EXPECT_TRUE(RoundTrip(ipv4ex, r4ex, "from IPv4 too"));
    EXPECT_TRUE(RoundTrip(ipv6, r6, "from IPv6"));
    ASSERT_TRUE(Eventually([&] { return s.Peers().size() == 3; }));
    // IPv4 clients show their IPv4 address, not the IPv4-mapped IPv6 form.
    std::vector<std::string> expected = {"127.0.0.1 " + LocalPortOf(ipv4.GetSocketFd()),
                                         "127.0.0.1 " + LocalPortOf(ipv4ex.GetSocketFd()),
                                         "::1 " + LocalPortOf(ipv6.GetSocketFd())};
    std::vector<std::string> peers = s.Peers();
    std::sort(peers.begin(), peers.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(peers, expected);
}

TEST(Ipv6, Ipv6OnlyServerRefusesIpv4) {
    EchoServer s;
    s.server.SetIpv6Only(1);
    const uint16_t port = s.Start("::", 0);
    ASSERT_NE(port, 0);
    LogCapture log;
    CTCPSocketClient ipv4, ipv6;
    EXPECT_EQ(ipv4.Create("127.0.0.1", port, 0, 1, nullptr, 0, "v4"), 0);
    EXPECT_EQ(log.CountContaining("AsyncConnect 127.0.0.1 failed, errno=" + std::to_string(kRefused)), 1u);
    EXPECT_EQ(ipv6.CreateEx("::1", port, 0, 1, nullptr, 0, "v6"), 1);
}

TEST(Ipv6, BindAddressTakesNumericAddressesOfBothFamilies) {
    CTCPSocketServer server;
    for (const char* good : {"::", "::1", "[::1]", "0.0.0.0", "127.0.0.1", ""}) {
        EXPECT_EQ(server.SetBindAddress(good), 1) << good;
    }
    for (const char* bad : {"::zz", "[127.0.0.1]", "[::1", "::1]", "[]", "localhost", "1.2.3", "1:2:3:4:5:6:7:8:9"}) {
        EXPECT_EQ(server.SetBindAddress(bad), 0) << bad;
    }
}

// The IPv4 client stays IPv4: an IPv6 literal is a name it cannot resolve.
TEST(Ipv6, CreateStaysIpv4) {
    EchoServer s;
    const uint16_t port = s.Start("::1", 0);
    ASSERT_NE(port, 0);
    LogCapture log;
    CTCPSocketClient client;
    EXPECT_EQ(client.Create("::1", port, 0, 1, nullptr, 0, "v4"), 0);
    EXPECT_EQ(log.CountContaining("AsyncConnect ::1 failed, errno="), 1u);
}

TEST(Ipv6, ConnectFailuresAreLogged) {
    // Nobody listens on the port once the probe is gone.
    SocketAddress probeAt;
    ASSERT_TRUE(ParseSocketAddress("::1", 0, &probeAt));
    SocketHandle probe = SocketOpen(SocketKind::Tcp6);
    ASSERT_TRUE(SocketBindTo(probe, probeAt));
    const uint16_t closed = LocalPort(probe);
    SocketClose(probe);

    LogCapture log;
    LogCapture::Plain();
    CTCPSocketClient client;
    Replies r;
    EXPECT_EQ(client.CreateEx("::1", closed, 0, 1, &r, 0, "refused"), 0);
    EXPECT_EQ(r.made.size(), 1u);
    EXPECT_EQ(log.CountContaining("AsyncConnect ::1 failed, errno=" + std::to_string(kRefused) + "\r\n"), 1u);
    EXPECT_EQ(log.CountContaining("connect to ::1 port " + std::to_string(closed) +
                                  " failed, errno=" + std::to_string(kRefused) + "\r\n"),
              1u);
    EXPECT_EQ(log.CountContaining("connect to ::1:" + std::to_string(closed) + " failed: " + SocketErrorText(kRefused) +
                                  "\r\n"),
              1u);

    // Not an address, and no name either: no socket is made.
    Replies none;
    EXPECT_EQ(client.CreateEx("::zz", closed, 0, 1, &none, 0, "bad"), 0);
    EXPECT_TRUE(none.made.empty());
    EXPECT_EQ(log.CountContaining("AsyncConnect ::zz failed, errno="), 1u);
    EXPECT_EQ(client.CreateEx("", closed, 0, 1, &none, 0, "empty"), 0);
    EXPECT_EQ(client.CreateEx(nullptr, closed, 0, 1, &none, 0, "null"), 0);
    EXPECT_TRUE(none.made.empty());
}

struct Datagrams : IUDPSocketListener {
    std::mutex m;
    std::vector<std::string> got;
    void OnUDPDataReceived(uint64_t, const uint8_t* data, int32_t length) override {
        std::lock_guard<std::mutex> g(m);
        got.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    }
    std::vector<std::string> Got() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
};

// A UDP port free on address at this moment.
uint16_t FreeUdpPort(const char* address) {
    SocketAddress at;
    if (!ParseSocketAddress(address, 0, &at)) return 0;
    SocketHandle s = SocketOpen(at.ipv6 ? SocketKind::Udp6 : SocketKind::Udp4);
    const uint16_t port = SocketBindTo(s, at) ? LocalPort(s) : 0;
    SocketClose(s);
    return port;
}

// As with IPv4, an object bound to one address drops what comes from that address,
// while one bound to every address ("::") takes its own datagrams too.
TEST(Ipv6, UdpOverLoopback) {
    Datagrams dOne, dAny;
    CUDPSocket one, any;
    const uint16_t portOne = FreeUdpPort("::1");
    ASSERT_EQ(one.Create("::1", portOne, &dOne, 0, "one"), 1);
    const uint16_t portAny = FreeUdpPort("::");
    ASSERT_EQ(any.Create("::", portAny, &dAny, 0, "any"), 1);
    ASSERT_EQ(one.SendDataTo("::1", portAny, "from one", 8), 1);
    ASSERT_EQ(any.SendDataTo("[::1]", portAny, "from any", 8), 1);
    ASSERT_TRUE(Eventually([&] { return dAny.Got().size() == 2; }));
    std::vector<std::string> got = dAny.Got();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"from any", "from one"}));

    ASSERT_EQ(one.SendDataTo("::1", portOne, "self", 4), 1);
    ASSERT_EQ(any.SendDataTo("::1", portOne, "from ::1 too", 12), 1);
    HQ_Sleep(100);
    EXPECT_TRUE(dOne.Got().empty());
}

// "::" takes datagrams of both families; an IPv4 object cannot reach an IPv6 peer
// but stays open, and an IPv6 one refuses to broadcast.
TEST(Ipv6, UdpFamiliesAndFailures) {
    Datagrams dAny, d4;
    CUDPSocket any, ipv4;
    const uint16_t portAny = FreeUdpPort("::");
    ASSERT_EQ(any.Create("::", portAny, &dAny, 0, "any"), 1);
    const uint16_t port4 = FreeUdpPort("0.0.0.0");
    ASSERT_EQ(ipv4.Create(nullptr, port4, &d4, 0, "v4"), 1);
    ASSERT_EQ(ipv4.SendDataTo("127.0.0.1", portAny, "over IPv4", 9), 1);
    ASSERT_EQ(any.SendDataTo("::1", portAny, "over IPv6", 9), 1);
    ASSERT_EQ(any.SendDataTo("127.0.0.1", port4, "back", 4), 1);
    ASSERT_TRUE(Eventually([&] { return dAny.Got().size() == 2 && d4.Got().size() == 1; }));
    EXPECT_EQ(d4.Got()[0], "back");

    LogCapture log;
    EXPECT_EQ(ipv4.SendDataTo("::1", portAny, "x", 1), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendDataTo: Failed, sock="), 1u);
    EXPECT_EQ(ipv4.SendDataTo("not an address", portAny, "x", 1), 0);
    EXPECT_EQ(log.CountContaining("SendUDPRawTo: invalid address not an address"), 1u);
    EXPECT_EQ(ipv4.SendDataTo("::1", portAny, "x", 0), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendDataTo: parameter invalid!"), 1u);
    EXPECT_EQ(any.SendData("x", 1), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendData: no broadcast over IPv6"), 1u);
    // Both still work.
    ASSERT_EQ(ipv4.SendDataTo("127.0.0.1", portAny, "still", 5), 1);
    ASSERT_TRUE(Eventually([&] { return dAny.Got().size() == 3; }));
    EXPECT_EQ(dAny.Got()[2], "still");

    CUDPSocket closed;
    EXPECT_EQ(closed.SendDataTo("::1", portAny, "x", 1), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendDataTo: mSocketFD is closed!!"), 1u);
    EXPECT_EQ(closed.Create("::zz", portAny, nullptr, 0, "bad"), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::Bind bind error(addr=::zz, port=" + std::to_string(portAny)), 1u);
}

// Sends back, from the receive thread, a datagram too large to send.
struct AnswersTooMuch : IUDPSocketListener {
    CUDPSocket* udp = nullptr;
    std::atomic<int32_t> result{-1};
    void OnUDPDataReceived(uint64_t, const uint8_t*, int32_t) override {
        const std::vector<uint8_t> large(70000, 'L');
        result = udp->SendData(large.data(), static_cast<int32_t>(large.size()));
    }
};

// A broadcast that fails closes the object, also when its own receive thread sent it.
TEST(Ipv6, FailedUdpSendClosesTheObject) {
    // On the heap: ThreadSanitizer forgets a mutex only when its memory is freed, and
    // would take a lock of the next test on this stack slot for the capture's.
    const auto capture = std::make_unique<LogCapture>();
    LogCapture& log = *capture;
    const std::vector<uint8_t> large(70000, 'L');  // larger than one datagram
    CUDPSocket udp;
    ASSERT_EQ(udp.Create("127.0.0.1", FreeUdpPort("127.0.0.1"), nullptr, 0, nullptr), 1);
    EXPECT_EQ(udp.SendData(large.data(), static_cast<int32_t>(large.size())), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendData: Failed, sock="), 1u);
    EXPECT_EQ(udp.SendDataTo("127.0.0.1", 9, "x", 1), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendDataTo: mSocketFD is closed!!"), 1u);
    EXPECT_EQ(udp.SendDataTo("127.0.0.1", 9, nullptr, 1), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendDataTo: parameter invalid!"), 1u);

    AnswersTooMuch answers;
    CUDPSocket replying;
    answers.udp = &replying;
    const uint16_t port = FreeUdpPort("0.0.0.0");
    ASSERT_EQ(replying.Create(nullptr, port, &answers, 0, "replying"), 1);
    CUDPSocket sender;
    ASSERT_EQ(sender.Create("127.0.0.1", FreeUdpPort("127.0.0.1"), nullptr, 0, "sender"), 1);
    ASSERT_EQ(sender.SendDataTo("127.0.0.1", port, "ask", 3), 1);
    ASSERT_TRUE(Eventually([&] { return answers.result.load() != -1; }));
    EXPECT_EQ(answers.result.load(), 0);
    EXPECT_EQ(replying.SendDataTo("127.0.0.1", port, "x", 1), 0);
}

// An empty datagram reaches no listener and holds up none behind it; an object
// without a listener reads and drops what comes.
TEST(Ipv6, EmptyDatagramsHoldUpNothing) {
    Datagrams d;
    CUDPSocket receiving, deaf;
    // Bound to every address: datagrams from 127.0.0.1 are not their own.
    const uint16_t port = FreeUdpPort("0.0.0.0");
    ASSERT_EQ(receiving.Create(nullptr, port, &d, 0, "receiving"), 1);
    const uint16_t deafPort = FreeUdpPort("0.0.0.0");
    ASSERT_EQ(deaf.Create(nullptr, deafPort, nullptr, 0, "deaf"), 1);
    SocketHandle raw = SocketOpen(SocketKind::Udp4);
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);
    ASSERT_EQ(SocketSendTo(raw, Ipv4SocketAddress(loopback, port), "", 0), 0);
    ASSERT_EQ(SocketSendTo(raw, Ipv4SocketAddress(loopback, port), "after", 5), 5);
    ASSERT_EQ(SocketSendTo(raw, Ipv4SocketAddress(loopback, deafPort), "dropped", 7), 7);
    ASSERT_TRUE(Eventually([&] { return d.Got().size() == 1; }));
    EXPECT_EQ(d.Got(), std::vector<std::string>{"after"});
    SocketClose(raw);
}

}  // namespace
