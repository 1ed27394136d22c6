// UDP broadcasts and adapter queries, run by in_netns.sh inside a namespace whose
// interfaces are known, so that no datagram leaves the machine.
#include <norb/net.h>

#include "tests/log_capture.h"

#include "tests/eventually.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Checks adapter queries and UDP sockets against fixed names, MAC addresses and broadcast results,
// which hold only for the interfaces of the prepared namespace. SetUp therefore demands the
// environment variable, and its fatal failure keeps the test body from running. The UDP tests
// gather datagrams in a listener guarded by a mutex and poll its count, because delivery happens
// apart from the sending call.
class NetNs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(getenv("NORB_IN_NETNS"), nullptr) << "run through tests/net/in_netns.sh"; }
};

struct Datagrams : IUDPSocketListener {
    std::mutex m;
    std::vector<std::string> got;
    void OnUDPDataReceived(uint64_t user, const uint8_t* data, int32_t length) override {
        std::lock_guard<std::mutex> g(m);
        // The user value goes in front, so one comparison checks it along with the payload: user 9
        // and "own" give "9:own".
        got.push_back(std::to_string(user) + ":" + std::string(reinterpret_cast<const char*>(data), length));
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    }
};

TEST_F(NetNs, AdaptersAsConfigured) {
    tagNORBADAPTERINFO* list = MyGetAdaptersInfo();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    // The names are copied into strings here because the list is freed before they are compared.
    for (tagNORBADAPTERINFO* a = list; a; a = a->Next) names.push_back(a->AdapterName);
    MyFreeAdaptersInfo(list);
    EXPECT_EQ(names, (std::vector<std::string>{"lo", "eth0", "eth1"}));

    CBaseStringA mac;
    GetEthMacAddress(mac, 0);
    EXPECT_STREQ(mac.GetString(), "020000AABB01");  // first Ethernet adapter, address or not
    GetEthMacAddress(mac, 1);
    EXPECT_STREQ(mac.GetString(), "020000AABB02");  // first connected one
    CBaseStringA name;
    GetAvailbalEthNetworkInterface(name);
    EXPECT_STREQ(name.GetString(), "eth1");

    // None of the three adapters is wireless, and a query that finds none must leave its output
    // alone; the preset text would reveal a write.
    CBaseStringA unchanged;
    unchanged.Set("keep");
    GetWlanMacAddress(unchanged);
    GetAvailbalWlanNetworkInterface(unchanged);
    EXPECT_STREQ(unchanged.GetString(), "keep");

    EXPECT_EQ(IsNetworkAvailable("ETH1"), 1);
    EXPECT_EQ(IsNetworkAvailable("eth0"), 0);
    EXPECT_EQ(IsNetworkAvailable("nothing"), 0);
    EXPECT_EQ(IsNetworkAvailable(nullptr), 0);
}

TEST_F(NetNs, BroadcastsComeBackWhenBoundToAny) {
    Datagrams d;
    CUDPSocket udp;
    ASSERT_EQ(udp.Create(nullptr, 40123, &d, 9, "any"), 1);
    ASSERT_EQ(udp.SendData("own", 3), 1);
    // Waiting for the first datagram before sending the second fixes the order that the final
    // comparison expects.
    ASSERT_TRUE(Eventually([&] { return d.Count() == 1; }));
    BoradcastRaw(NORB_INVALID_SOCKET, 40123, "other", 5, 1000);
    ASSERT_TRUE(Eventually([&] { return d.Count() == 2; }));
    EXPECT_EQ(d.got, (std::vector<std::string>{"9:own", "9:other"}));
}

TEST_F(NetNs, OwnBroadcastsAreNotDeliveredWhenBoundToAnAddress) {
    Datagrams d;
    CUDPSocket udp;
    ASSERT_EQ(udp.Create("10.77.1.1", 40124, &d, 0, "addr"), 1);
    ASSERT_EQ(udp.SendData("own", 3), 1);
    // A datagram that must not come cannot be waited for, so it gets 100 ms to turn up.
    HQ_Sleep(100);
    EXPECT_EQ(d.Count(), 0u);
}

TEST_F(NetNs, UdpFailures) {
    LogCapture log;
    CUDPSocket first, second;
    ASSERT_EQ(first.Create(nullptr, 40125, nullptr, 0, "first"), 1);
    EXPECT_EQ(second.Create(nullptr, 40125, nullptr, 0, "second"), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::Bind bind error(addr=0.0.0.0, port=40125), code = "), 1u);
    EXPECT_EQ(first.SendData("x", 0), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendData: parameter invalid!"), 1u);
    // After its failed Create this object has no open socket, so even a valid length is refused.
    EXPECT_EQ(second.SendData("x", 1), 0);
    EXPECT_EQ(log.CountContaining("CUDPSocket::SendData: mSocketFD is closed!!"), 1u);
}

}  // namespace
