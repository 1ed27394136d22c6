// IPv6 connects to host names, and to addresses without a route, inside the namespace
// that in_netns.sh makes with names of its own.
#include <norb/net.h>

#include "tests/log_capture.h"

#include "tests/eventually.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class NetNsIpv6 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(getenv("NORB_IN_NETNS"), nullptr) << "run through tests/net/in_netns.sh"; }
};

struct Made : IClientSocketListener {
    std::atomic<int> sockets{0};
    void OnClientSocketCreate(uint64_t, uint64_t) override { ++sockets; }
};

struct Listening {
    CTCPSocketServer server;
    uint16_t port = 0;
    explicit Listening(const char* address) {
        EXPECT_EQ(server.SetBindAddress(address), 1);
        EXPECT_EQ(server.Create(0, 1, 1, nullptr, 0, "ns"), 1);
        port = server.GetServerPort();
    }
};

TEST_F(NetNsIpv6, NameWithOnlyAnIpv6Address) {
    Listening s("::1");
    ASSERT_NE(s.port, 0);
    CTCPSocketClient client;
    ASSERT_EQ(client.CreateEx("v6only.test", s.port, 1, 1, nullptr, 0, "name"), 1);
    ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 1; }));
    CBaseStringA peer;
    EXPECT_EQ(GetPeerAddressText(client.GetSocketFd(), peer), s.port);
    EXPECT_STREQ(peer.GetString(), "::1");

    // The IPv4 client finds no IPv4 address for the name.
    LogCapture log;
    CTCPSocketClient ipv4;
    EXPECT_EQ(ipv4.Create("v6only.test", s.port, 1, 1, nullptr, 0, "v4"), 0);
    EXPECT_EQ(log.CountContaining("AsyncConnect v6only.test failed, errno="), 1u);
}

// both.test has an address of each family. Whichever the resolver puts first, the
// client reaches a server on either: on one of them only after the first was refused.
TEST_F(NetNsIpv6, EachAddressOfANameInTurn) {
    int refusedFirst = 0;
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        Listening s(address);
        ASSERT_NE(s.port, 0);
        LogCapture log;
        Made made;
        CTCPSocketClient client;
        ASSERT_EQ(client.CreateEx("both.test", s.port, 1, 1, &made, 0, "both"), 1);
        ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 1; }));
        CBaseStringA peer;
        GetPeerAddressText(client.GetSocketFd(), peer);
        EXPECT_STREQ(peer.GetString(), address);
        ASSERT_GE(made.sockets.load(), 1);
        ASSERT_LE(made.sockets.load(), 2);
        if (made.sockets.load() == 2) {
            ++refusedFirst;
            EXPECT_EQ(log.CountContaining(" port " + std::to_string(s.port) +
                                          " failed, errno=" + std::to_string(ECONNREFUSED)),
                      1u);
        }
    }
    EXPECT_EQ(refusedFirst, 1);
}

TEST_F(NetNsIpv6, UnreachableAndUnknown) {
    LogCapture log;
    CTCPSocketClient client;
    // No IPv6 route leaves the namespace.
    EXPECT_EQ(client.CreateEx("2001:db8::7", 80, 1, 1, nullptr, 0, "unreachable"), 0);
    EXPECT_EQ(log.CountContaining("AsyncConnect 2001:db8::7 failed, errno=" + std::to_string(ENETUNREACH)), 1u);
    EXPECT_EQ(client.CreateEx("nowhere.test", 80, 1, 1, nullptr, 0, "unknown"), 0);
    EXPECT_EQ(log.CountContaining("AsyncConnect nowhere.test failed, errno="), 1u);
}

// Close on another thread gives up a connect in progress, as it does for Create.
TEST_F(NetNsIpv6, CloseCancelsCreateEx) {
    struct Signal : IClientSocketListener {
        CBaseEvent made;
        void OnClientSocketCreate(uint64_t, uint64_t) override { made.Set(); }
    } signal;
    LogCapture log;
    CTCPSocketClient client;
    std::atomic<int32_t> result{-1};
    // Nobody answers for 10.77.1.2 on eth1: the connect waits until cancelled.
    std::thread connecting([&] { result = client.CreateEx("10.77.1.2", 80, 1, 1, &signal, 0, "cancelled"); });
    ASSERT_EQ(signal.made.Wait(10000), 1);
    client.Close();
    connecting.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(log.CountContaining("AsyncConnect: cancel connect"), 1u);
    EXPECT_EQ(log.CountContaining("AsyncConnect 10.77.1.2 failed, errno=" + std::to_string(ECANCELED)), 1u);
}

}  // namespace
