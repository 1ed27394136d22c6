// norb's client and server against a peer written in Python from the wire format alone.
#include <norb/net.h>

#include "tests/net/socket_pair.h"

#include "tests/eventually.h"
#include "tests/host_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#ifndef NORB_TEST_PEER
#error "NORB_TEST_PEER names the Python peer script"
#endif

namespace {

// Lets a listener answer whatever the Python script sends, once with the library as server and
// once as client, and takes the verdict from the script's exit status and its "ok" line. Each
// listener replies from inside its receive callback through a socket pointer, which the test has
// to set before Create, since data may arrive as soon as a connection stands.
struct Echo : IServerSocketListener {
    CSocketServer* server = nullptr;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        std::string reply = std::to_string(c->socket) + ":" + std::string(reinterpret_cast<const char*>(data), length);
        server->SendData(c->socket, reply.data(), static_cast<int32_t>(reply.size()));
        return 1;
    }
};

TEST(Interop, PythonClientAgainstNorbServer) {
    Echo echo;  // outlives the server that calls it
    CTCPSocketServer server;
    echo.server = &server;
    uint16_t port = 0;
    // Listen fills in a port that was free; closing its socket at once releases the number for
    // Create, and the script gets the same number on its command line.
    norb::detail::SocketClose(nettest::Listen(&port));
    ASSERT_EQ(server.Create(port, 0, 1, &echo, 0, "interop"), 1);
    const norb_test::HostRun peer =
        norb_test::RunOnHost("python3 " NORB_TEST_PEER " client " + std::to_string(port) + " 2>&1");
    EXPECT_NE(peer.output.find("peer client ok"), std::string::npos) << peer.output;
    EXPECT_EQ(peer.status, 0) << peer.output;
}

struct Reply : IClientSocketListener {
    CSocketClient* client = nullptr;
    std::atomic<int> got{0};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        std::string reply = "reply:" + std::string(reinterpret_cast<const char*>(data), length);
        client->SendData(0, reply.data(), static_cast<int32_t>(reply.size()));
        // Counted after SendData has returned, so a count of 1 means the reply was handed over
        // before the test waits for the script to exit.
        ++got;
        return 1;
    }
};

TEST(Interop, NorbClientAgainstPythonServer) {
    norb_test::HostProcess peer;
    ASSERT_TRUE(peer.Start({"python3", NORB_TEST_PEER, "server"}, {}, true));
    // atoi gives 0 for an empty or non-numeric line, so the check below also stops a script that
    // failed early.
    const int port = atoi(peer.FirstLine().c_str());
    ASSERT_GT(port, 0) << peer.FirstLine();
    Reply reply;  // outlives the client that calls it
    CTCPSocketClient client;
    reply.client = &client;
    ASSERT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(port), 0, 1, &reply, 0, "interop"), 1);
    ASSERT_TRUE(Eventually([&] { return reply.got.load() == 1; }));
    const norb_test::HostRun rest = peer.Wait();
    EXPECT_EQ(rest.status, 0) << rest.output;
    EXPECT_NE(rest.output.find("peer server ok"), std::string::npos) << rest.output;
}

}  // namespace
