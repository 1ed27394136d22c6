#include <norb/net.h>
#include <norb/remotefile.h>

#include "tests/log_capture.h"
#include "tests/net/socket_pair.h"

#include "tests/eventually.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <windows.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace norb::detail;

namespace {

// Callbacks arrive on the client's threads while the test thread looks on, so the list is guarded
// by m and the counters are atomic. One object may serve several clients, whose events then add
// up.
struct ClientEvents : IClientSocketListener {
    std::mutex m;
    std::vector<std::string> received;
    std::atomic<int> created{0}, disconnected{0};
    // Returned from each receive callback: 1 keeps the connection, 0 makes the client disconnect,
    // as ClientRefusingDataDisconnects relies on.
    std::atomic<int32_t> keep{1};
    void OnClientSocketCreate(uint64_t, uint64_t) override { ++created; }
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        std::lock_guard<std::mutex> g(m);
        received.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return keep.load();
    }
    void OnClientDisconnectFromServer(uint64_t, uint64_t) override { ++disconnected; }
    // Hands out a copy taken under the lock, so a caller can compare it at leisure while callbacks
    // go on appending.
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> g(m);
        return received;
    }
};

struct ServerEvents : IServerSocketListener {
    std::mutex m;
    std::vector<std::string> received;  // "<client socket>:<data>"
    std::atomic<int> accepted{0}, closed{0};
    // The verdict given to each new client. With 0 the server closes the client again, and the
    // close callback still runs for it, so refused clients count in both accepted and closed.
    std::atomic<int32_t> accept{1};
    // Read by the receive callback only when echo is on; it has to be set before the first client
    // can send.
    CSocketServer* server = nullptr;
    bool echo = false;
    int32_t OnServerAcceptClient(uint64_t, tagCLIENTSOCKETINFO*) override {
        ++accepted;
        return accept.load();
    }
    void OnServerCloseClient(uint64_t, tagCLIENTSOCKETINFO*) override { ++closed; }
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t length) override {
        std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        {
            // The inner scope drops m before the echo below, so SendData does not run with this
            // listener's mutex held.
            std::lock_guard<std::mutex> g(m);
            received.push_back(std::to_string(c->socket) + ":" + text);
        }
        if (echo) server->SendData(c->socket, data, length);  // under the client lock, as allowed
        return 1;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m);
        return received.size();
    }
};

// The server-side socket of the client whose hello reported clientSocket.
uint64_t ServerSideSocket(CSocketServer& server, uint64_t clientSocket) {
    // Stays invalid when no hello with that socket turns up while Eventually waits, so callers
    // test the result before they use it as a target.
    uint64_t found = NORB_INVALID_SOCKET;
    // A client's Create can return before the server has read its hello, so the match is looked
    // for repeatedly. Finding it also proves that the client is on the server's list.
    Eventually([&] {
        // The records belong to the server and may go once the lock is released. The socket number
        // is therefore copied out inside the lock and no pointer is kept.
        server.LockClient();
        for (int32_t i = 0; i < server.GetClientCount(); ++i) {
            const tagCLIENTSOCKETINFO* c = server.GetClientSocketInfo_Locked(i);
            if (c && c->peerSocket == clientSocket) found = c->socket;
        }
        server.UnlockClient();
        return found != NORB_INVALID_SOCKET;
    });
    return found;
}

// A package as it goes over the wire: header (tag, match code 0, target, length), then body.
std::vector<uint8_t> PackageBytes(int64_t target, const std::vector<uint8_t>& body) {
    const uint32_t tag = SOCKET_PACKAGE_TAG, code = 0, length = static_cast<uint32_t>(body.size());
    // The header is 4 + 4 + 8 + 4 = 20 bytes, with fields at offsets 0, 4, 8 and 16 in the
    // machine's own byte order. A 5-byte body thus makes 25 bytes on the wire.
    std::vector<uint8_t> wire(20);
    memcpy(wire.data(), &tag, 4);
    memcpy(wire.data() + 4, &code, 4);
    memcpy(wire.data() + 8, &target, 8);
    memcpy(wire.data() + 16, &length, 4);
    wire.insert(wire.end(), body.begin(), body.end());
    return wire;
}

// Whether Nagle's algorithm is off on a TCP socket.
bool NoDelayIsSet(uint64_t sock) {
    // Stays 0 if the query fails, so a bad socket reads as Nagle's algorithm still being on and
    // the expectation fails.
    int on = 0;
#if defined(_WIN32)
    int length = sizeof on;
    getsockopt(static_cast<SOCKET>(sock), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), &length);
#else
    socklen_t length = sizeof on;
    getsockopt(static_cast<int>(sock), IPPROTO_TCP, TCP_NODELAY, &on, &length);
#endif
    return on != 0;
}

// A running server with its recording listener. The constructor returns with the port bound, so a
// test can connect at once.
struct Server {
    ServerEvents events;  // outlives the server that calls it
    CTCPSocketServer server;
    uint16_t port = 0;
    explicit Server(int32_t raw) {
        // Set before Create, since callbacks may start as soon as the server listens.
        events.server = &server;
        // An ephemeral port: bind a probe to learn a free one, then let the server take it.
        uint16_t probePort = 0;
        SocketHandle probe = nettest::Listen(&probePort);
        // The probe has to let go of the port first, or Create would find it in use.
        SocketClose(probe);
        port = probePort;
        // A fatal ASSERT returns from the function with a value and cannot be used in a
        // constructor, so a failure is recorded here and the test runs on.
        EXPECT_EQ(server.Create(port, raw, 1, &events, 7, "test"), 1);
    }
    uint64_t ServerSideOf(uint64_t clientSocket) { return ServerSideSocket(server, clientSocket); }
};

TEST(ClientServer, PackageRelayByTarget) {
    Server s(0);
    ClientEvents ea, eb, ec;
    CTCPSocketClient a, b, c;
    ASSERT_EQ(a.Create("127.0.0.1", s.port, 0, 1, &ea, 1, "a"), 1);
    ASSERT_EQ(b.Create("127.0.0.1", s.port, 0, 1, &eb, 2, "b"), 1);
    ASSERT_EQ(c.Create("localhost", s.port, 0, 1, &ec, 3, "c"), 1);
    EXPECT_EQ(ea.created.load(), 1);
    // Waiting for each hello makes sure that all three clients are registered before the first
    // broadcast; one that joined later would miss it.
    const uint64_t serverSideA = s.ServerSideOf(a.GetSocketFd());
    const uint64_t serverSideB = s.ServerSideOf(b.GetSocketFd());
    ASSERT_NE(s.ServerSideOf(c.GetSocketFd()), NORB_INVALID_SOCKET);
    ASSERT_NE(serverSideB, NORB_INVALID_SOCKET);

    // OTHERS leaves out the sender, while ALL further down includes it, which is why a ends with
    // just "all".
    ASSERT_EQ(a.SendData(static_cast<uint64_t>(SOCKET_TARGET_OTHERS), "others", 6), 1);
    ASSERT_TRUE(Eventually([&] { return eb.Received().size() == 1 && ec.Received().size() == 1; }));
    ASSERT_EQ(a.SendData(static_cast<uint64_t>(SOCKET_TARGET_ALL), "all", 3), 1);
    ASSERT_TRUE(Eventually([&] { return ea.Received().size() == 1 && ec.Received().size() == 2; }));
    // The target is b's socket as the server knows it, not the descriptor b itself holds. This is
    // why the hello mapping is needed.
    ASSERT_EQ(a.SendData(serverSideB, "only-b", 6), 1);
    ASSERT_EQ(a.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "to-server", 9), 1);
    // Both conditions wait for the last package of their own route: b has "others", "all" and
    // "only-b", and the server's listener has the one package addressed to the server. The earlier
    // relays never reach that listener, so its count is 1.
    ASSERT_TRUE(Eventually([&] { return s.events.Count() == 1 && eb.Received().size() == 3; }));

    EXPECT_EQ(ea.Received(), (std::vector<std::string>{"all"}));
    EXPECT_EQ(eb.Received(), (std::vector<std::string>{"others", "all", "only-b"}));
    EXPECT_EQ(ec.Received(), (std::vector<std::string>{"others", "all"}));
    EXPECT_EQ(s.events.received.at(0), std::to_string(serverSideA) + ":to-server");
    EXPECT_EQ(s.server.GetClientCount(), 3);
}

TEST(ClientServer, PackageModeClientSendsHelloFirst) {
    uint16_t port = 0;
    // A bare listening socket stands in for the server, so the test sees the client's bytes before
    // any code has parsed them.
    SocketHandle listening = nettest::Listen(&port);
    CTCPSocketClient client;
    // The system completes the connection from the listen queue, so Create can succeed although
    // nothing has been accepted yet.
    ASSERT_EQ(client.Create("127.0.0.1", port, 0, 1, nullptr, 0, "hello"), 1);
    SocketHandle accepted = SocketAccept(listening);
    // A 20-byte header and a 16-byte hello body make the 36 bytes.
    std::vector<uint8_t> wire = nettest::ReadExactly(accepted, 36);
    ASSERT_EQ(wire.size(), 36u);
    tagSOCKETPACKAGEHEADER h;
    tagSOCKETHELLO hello;
    memcpy(&h, wire.data(), 20);
    memcpy(&hello, wire.data() + 20, 16);
    EXPECT_EQ(h.tag, SOCKET_PACKAGE_TAG);
    EXPECT_EQ(h.target, SOCKET_TARGET_HELLO);
    EXPECT_EQ(h.length, 16u);
    EXPECT_EQ(hello.magic, SOCKET_HELLO_MAGIC);
    EXPECT_EQ(hello.version, 1u);
    // The hello carries the client's own descriptor number; ServerSideSocket depends on finding
    // this value in peerSocket.
    EXPECT_EQ(hello.clientSocket, client.GetSocketFd());
    client.Close();
    SocketClose(accepted);
    SocketClose(listening);
}

// Only the first case may set peerSocket. A wrong version, a short body or a wrong magic leaves it
// alone, and the connection stays open, as the probe package sent afterwards still gets through.
TEST(ClientServer, HelloVariants) {
    Server s(0);
    struct Case {
        uint32_t magic, version;
        int32_t length;
        bool sets;
    } cases[] = {{SOCKET_HELLO_MAGIC, 1, 16, true},
                 {SOCKET_HELLO_MAGIC, 2, 16, false},
                 {SOCKET_HELLO_MAGIC, 1, 12, false},
                 {0x12345678, 1, 16, false}};
    for (const auto& c : cases) {
        nettest::Pair unused;  // keeps descriptor numbers apart from earlier cases
        CTCPSocketClient client;
        ASSERT_EQ(client.Create("127.0.0.1", s.port, 1, 1, nullptr, 0, "raw"), 1);  // raw: no hello of its own
        // An easily recognised socket value. Raw clients send no hello of their own, so finding it
        // in a record means this hello was taken.
        tagSOCKETHELLO hello{c.magic, c.version, 0x1122334455667788ULL};
        std::vector<uint8_t> wire(20);
        tagSOCKETPACKAGEHEADER h{SOCKET_PACKAGE_TAG, 0, SOCKET_TARGET_HELLO, static_cast<uint32_t>(c.length)};
        memcpy(wire.data(), &h, 20);
        // Copies just as many bytes as the header announces. For the 12-byte case that leaves out
        // the last 4 of 16, so the stream stays framed and the probe behind it is read as a
        // package of its own.
        wire.insert(wire.end(), reinterpret_cast<uint8_t*>(&hello), reinterpret_cast<uint8_t*>(&hello) + c.length);
        ASSERT_EQ(client.SendData(0, wire.data(), static_cast<int32_t>(wire.size())), 1);
        // A second package to the listener shows the hello has been dispatched.
        std::vector<uint8_t> probe(20);
        tagSOCKETPACKAGEHEADER ph{SOCKET_PACKAGE_TAG, 0, SOCKET_TARGET_SERVER, 1};
        memcpy(probe.data(), &ph, 20);
        probe.push_back('p');
        // The listener lives through all four cases, so the probe is detected as one more than the
        // count so far.
        size_t before = s.events.Count();
        ASSERT_EQ(client.SendData(0, probe.data(), static_cast<int32_t>(probe.size())), 1);
        ASSERT_TRUE(Eventually([&] { return s.events.Count() == before + 1; }));
        bool set = false;
        s.server.LockClient();
        for (int32_t i = 0; i < s.server.GetClientCount(); ++i) {
            set |= s.server.GetClientSocketInfo_Locked(i)->peerSocket == 0x1122334455667788ULL;
        }
        s.server.UnlockClient();
        EXPECT_EQ(set, c.sets) << c.version << " " << c.length;
        client.Close();
        // The record has to be gone before the next case. Left over from the first one, it would
        // still hold the value and make a case that expects no match fail.
        ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 0; }));
    }
}

TEST(ClientServer, RawModeDeliversPiecesAsTheyArrive) {
    Server s(1);
    s.events.echo = true;
    ClientEvents e;
    CTCPSocketClient client;
    ASSERT_EQ(client.Create("127.0.0.1", s.port, 1, 0, &e, 0, "raw"), 1);
    ASSERT_EQ(client.SendData(0, "first", 5), 1);
    // Waits for the echo before sending more. TCP keeps no message borders, so two sends in a row
    // could arrive as one "firstsecond".
    ASSERT_TRUE(Eventually([&] { return e.Received().size() == 1; }));
    ASSERT_EQ(client.SendData(0, "second", 6), 1);
    ASSERT_TRUE(Eventually([&] { return e.Received().size() == 2; }));
    EXPECT_EQ(e.Received(), (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(s.events.Count(), 2u);
}

// What the client's socket does not take at once waits in order behind what it took:
// packages larger than the socket's buffers, sent while the client reads nothing, reach
// it whole, in order and framed as one stream, in package and in raw mode.
TEST(ClientServer, SendsLargerThanTheSocketTakesArriveWholeAndInOrder) {
    for (int32_t raw : {0, 1}) {
        Server s(raw);
        uint16_t port = s.port;
        // A plain socket has no thread that reads on its own, so nothing is taken from it until
        // ReadExactly runs after all the sends.
        SocketHandle peer = SocketOpen(SocketKind::Tcp4);
        uint32_t loopback = 0;
        Ipv4TextToBinary("127.0.0.1", &loopback);
        ASSERT_EQ(SocketConnect4(peer, loopback, port), 0);
        // This peer sends no hello and cannot be found by peerSocket. It is the one client of this
        // server, so the record at index 0 is used.
        uint64_t served = NORB_INVALID_SOCKET;
        ASSERT_TRUE(Eventually([&] {
            s.server.LockClient();
            const tagCLIENTSOCKETINFO* c = s.server.GetClientSocketInfo_Locked(0);
            if (c) served = c->socket;
            s.server.UnlockClient();
            return served != NORB_INVALID_SOCKET;
        }));
        std::vector<std::vector<uint8_t>> bodies;
        // A tiny body follows each large one: if it were written directly while the large one
        // still waits, it would land in the middle of that one's bytes.
        for (size_t length : {size_t(2 * 1024 * 1024 + 3), size_t(5), size_t(2 * 1024 * 1024), size_t(1)}) {
            std::vector<uint8_t> body(length);
            // The offset by the body's index makes the streams differ: the first bytes are 0, 1, 2
            // and 3. Swapped or shifted bodies then fail the comparison.
            for (size_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i * 13 + bodies.size());
            // Must return 1 although the peer has read nothing. A SendData that blocked until
            // everything was taken would hang here, as the reading starts only after this loop.
            ASSERT_EQ(s.server.SendData(served, body.data(), static_cast<int32_t>(length)), 1) << raw;
            bodies.push_back(std::move(body));
        }
        std::vector<uint8_t> expected;
        for (const std::vector<uint8_t>& body : bodies) {
            // In raw mode the body is the whole stream. In package mode the header's target is the
            // very socket the data was sent to. The four bodies come to 4194313 bytes, and the
            // headers add 80.
            const std::vector<uint8_t> wire = raw ? body : PackageBytes(static_cast<int64_t>(served), body);
            expected.insert(expected.end(), wire.begin(), wire.end());
        }
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of bytes.
        EXPECT_TRUE(nettest::ReadExactly(peer, expected.size()) == expected) << raw;
        SocketClose(peer);
    }
}

// Packages are written whole, so both ends send at once rather than hold a short
// end back until the peer acknowledges what went before.
TEST(ClientServer, BothEndsSendWithoutNagleDelay) {
    Server s(0);
    ClientEvents e;
    CTCPSocketClient client;
    ASSERT_EQ(client.Create("127.0.0.1", s.port, 0, 1, &e, 0, "nodelay"), 1);
    EXPECT_TRUE(NoDelayIsSet(client.GetSocketFd()));
    // Both ends live in this process, so the server's descriptor can be queried just like the
    // client's.
    const uint64_t served = s.ServerSideOf(client.GetSocketFd());
    ASSERT_NE(served, NORB_INVALID_SOCKET);
    EXPECT_TRUE(NoDelayIsSet(served));
}

// The server takes a large body in once enough of it waits: a package that comes in
// pieces, with pauses between them, is still dispatched whole, and a short one after
// it at once.
TEST(ClientServer, PackageInPiecesArrivesWholeAndTheNextOneAtOnce) {
    Server s(0);
    CTCPSocketClient sender;  // raw mode: writes the wire bytes as given
    ASSERT_EQ(sender.Create("127.0.0.1", s.port, 1, 1, nullptr, 0, "pieces"), 1);
    std::vector<uint8_t> body(1024 * 1024 + 7);
    // i * 31 alone repeats every 256 bytes. Adding i / 4096 shifts the pattern from block to
    // block, so a piece put in the wrong place shows.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    const std::vector<uint8_t> wire = PackageBytes(SOCKET_TARGET_SERVER, body);
    // The header alone, a little of the body, most of it, the rest.
    size_t sent = 0;
    // These are end offsets in the wire bytes, so each step sends the difference: 20, then 100000,
    // then 600000, then the remaining 348583 of 1048603 bytes.
    for (size_t end : {size_t(20), size_t(20 + 100000), size_t(20 + 700000), wire.size()}) {
        ASSERT_EQ(sender.SendData(0, wire.data() + sent, static_cast<int32_t>(end - sent)), 1);
        sent = end;
        // Gives the server time to read a piece before the next one comes; without the pause the
        // pieces could run together.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(Eventually([&] { return s.events.Count() == 1; }));
    const std::vector<uint8_t> next = PackageBytes(SOCKET_TARGET_SERVER, {'n', 'e', 'x', 't'});
    ASSERT_EQ(sender.SendData(0, next.data(), static_cast<int32_t>(next.size())), 1);
    ASSERT_TRUE(Eventually([&] { return s.events.Count() == 2; }));
    // The lambda below reads the list directly, so the lock is held for all of it. Calling Count
    // here would lock the same mutex twice and hang.
    std::lock_guard<std::mutex> g(s.events.m);
    // Cuts at the first colon, the one that ends the socket number, so colons within the body are
    // kept.
    auto data = [&](size_t i) { return s.events.received.at(i).substr(s.events.received.at(i).find(':') + 1); };
    EXPECT_TRUE(data(0) == std::string(body.begin(), body.end()));
    EXPECT_EQ(data(1), "next");
}

TEST(ClientServer, RefusedClientIsClosed) {
    LogCapture log;
    Server s(0);
    // Set before any client connects, because the accept callback reads it on the server's side as
    // soon as one arrives.
    s.events.accept = 0;
    ClientEvents e;
    CTCPSocketClient client;
    // Succeeds even for a refused client: the TCP connection stands before the server's listener
    // is asked.
    ASSERT_EQ(client.Create("127.0.0.1", s.port, 0, 1, &e, 0, "refused"), 1);
    ASSERT_TRUE(Eventually([&] { return s.events.closed.load() == 1; }));
    ASSERT_TRUE(Eventually([&] { return e.disconnected.load() == 1 && !client.IsConnect(); }));
    EXPECT_EQ(s.server.GetClientCount(), 0);
    EXPECT_GE(log.CountContaining("Client Socket close, socket="), 1u);
}

TEST(ClientServer, ClientRefusingDataDisconnects) {
    Server s(0);
    ClientEvents e;
    e.keep = 0;
    CTCPSocketClient client;
    ASSERT_EQ(client.Create("127.0.0.1", s.port, 0, 1, &e, 0, "refuse"), 1);
    // A broadcast goes to clients already on the list, so the client has to be registered first.
    ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 1; }));
    s.server.BroadcastData(NORB_INVALID_SOCKET, "bye", 3);
    ASSERT_TRUE(Eventually([&] { return e.disconnected.load() == 1; }));
    // The listener hears of the end before the client drops its socket.
    EXPECT_TRUE(Eventually([&] { return client.IsConnect() == 0; }));
    ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 0; }));
}

TEST(ClientServer, FailuresAndClosedObjects) {
    LogCapture log;
    CTCPSocketClient client;
    EXPECT_EQ(client.Create("", 1, 0, 1, nullptr, 0, "x"), 0);
    EXPECT_EQ(client.Create(nullptr, 1, 0, 1, nullptr, 0, "x"), 0);
    EXPECT_EQ(client.IsConnect(), 0);
    log.Clear();
    EXPECT_EQ(client.SendData(0, "x", 1), 0);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(client.SendData(0, nullptr, 1), 0);
    EXPECT_EQ(client.SendData(0, "x", 0), 0);
    EXPECT_EQ(log.CountContaining("CSocketClient::SendData: parameter invalid!"), 2u);

    Server s(0);
    CTCPSocketServer second;
    EXPECT_EQ(second.Create(s.port, 0, 1, nullptr, 0, "dup"), 0);
    EXPECT_EQ(second.IsCreated(), 0);
    EXPECT_EQ(log.CountContaining("Server Bind Port : " + std::to_string(s.port) + " Failed"), 1u);
    EXPECT_EQ(s.server.SendData(12345, "x", 1), 0);  // not a client
}

TEST(ClientServer, CloseGivesUpAConnectInProgress) {
    nettest::FullListener full;
    CTCPSocketClient client;
    // -1 means that Create has not returned yet, which keeps it apart from the 0 of a failed
    // connect.
    std::atomic<int32_t> result{-1};
    std::thread connecting([&] { result = client.Create("127.0.0.1", full.port, 0, 1, nullptr, 0, "slow"); });
    // Lets the other thread get into its connect, so that Close meets an attempt under way and not
    // a client still at rest.
    HQ_Sleep(150);
    client.Close();
    // Returns only once Create has given up, so a Close that failed to interrupt it would show as
    // a long wait here.
    connecting.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(client.IsConnect(), 0);
}

TEST(ClientServer, ServerCloseWithClientsConnected) {
    auto server = std::make_unique<Server>(0);
    ClientEvents e;
    std::vector<std::unique_ptr<CTCPSocketClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<CTCPSocketClient>());
        ASSERT_EQ(clients.back()->Create("127.0.0.1", server->port, 0, 1, &e, 0, "many"), 1);
    }
    // Close can report only clients it knows, so all five have to be registered for the count of 5
    // below to hold.
    ASSERT_TRUE(Eventually([&] { return server->server.GetClientCount() == 5; }));
    server->server.Close();
    // Read without polling: Close has to have run every close callback by the time it returns. The
    // clients hear of it through the network, so their count is polled.
    EXPECT_EQ(server->events.closed.load(), 5);
    EXPECT_EQ(server->server.GetClientCount(), 0);
    ASSERT_TRUE(Eventually([&] { return e.disconnected.load() == 5; }));
}

TEST(ClientServer, BadTagClosesOnlyThatClient) {
    Server s(0);
    ClientEvents good;
    CTCPSocketClient well;
    ASSERT_EQ(well.Create("127.0.0.1", s.port, 0, 1, &good, 0, "good"), 1);
    CTCPSocketClient hostile;
    ASSERT_EQ(hostile.Create("127.0.0.1", s.port, 1, 1, nullptr, 0, "bad"), 1);
    ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 2; }));
    // 40 bytes fill a whole 20-byte header and more, so the server has a complete tag to reject
    // and is not left waiting for the rest.
    std::vector<uint8_t> junk(40, 0x5A);
    ASSERT_EQ(hostile.SendData(0, junk.data(), 40), 1);
    ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 1; }));
    // A package to ALL comes back to its sender, so its arrival shows that the server still reads
    // from and writes to the well-behaved client.
    ASSERT_EQ(well.SendData(static_cast<uint64_t>(SOCKET_TARGET_ALL), "still", 5), 1);
    ASSERT_TRUE(Eventually([&] { return good.Received().size() == 1; }));
}

TEST(Bluetooth, WithoutAnAdapterCreateFailsCleanly) {
    LogCapture log;
    CBTHSocketClient client;
    EXPECT_EQ(client.Create("norb-device", 1, 0, 1, nullptr, 0, "bt"), 0);
    // Creating the socket and connecting it are the two places to fail, and each logs its own
    // message. The sum of 1 accepts either one but not both.
    EXPECT_EQ(log.CountContaining("tcp client socket create fail, errno=") +
                  log.CountContaining("AsyncConnect norb-device failed, errno="),
              1u);
    CBTHSocketServer server;
    EXPECT_EQ(server.Create(0, 0, 1, nullptr, 0, "bt"), 0);
    // The transport logs what failed, then Create logs that no listening socket exists.
    EXPECT_EQ(log.CountContaining("Create MsgServer Socket Failed, error="),
              1u + (log.CountContaining("Server Bind BTH Failed") == 0));
    EXPECT_EQ(server.IsCreated(), 0);
}

}  // namespace

#if !defined(_WIN32)
#include <dirent.h>
#endif

namespace {

// Descriptors (handles on Windows) the process holds.
int OpenDescriptors() {
#if defined(_WIN32)
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return static_cast<int>(n);
#else
    int n = 0;
    // The count includes the two dot entries and the descriptor opendir itself uses. They are in
    // both readings, so they cancel out when before and after are compared.
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d)) ++n;
    if (d) closedir(d);
    return n;
#endif
}

TEST(ClientServer, NoDescriptorLeaksWhenClientsVanishMidPackage) {
    // Taken before the block that holds the server and its clients. They are all destroyed at its
    // end, so anything they keep open shows in the second count.
    const int before = OpenDescriptors();
    {
        Server s(0);
        s.events.accept = 1;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::unique_ptr<CTCPSocketClient>> clients;
            for (int i = 0; i < 8; ++i) {
                clients.push_back(std::make_unique<CTCPSocketClient>());
                ASSERT_EQ(clients.back()->Create("127.0.0.1", s.port, 1, 1, nullptr, 0, "vanish"), 1);
                // Half a header, or a header announcing more body than ever comes.
                tagSOCKETPACKAGEHEADER h{SOCKET_PACKAGE_TAG, 0, SOCKET_TARGET_SERVER, 1000};
                // Odd clients send 10 bytes, half a header. Even ones send all 20, so the server
                // is left waiting for 1000 body bytes.
                clients.back()->SendData(0, &h, i % 2 ? 10 : 20);
            }
            // The server has to hold all eight before they vanish, or a round could end without
            // having tested them.
            ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 8; }));
            clients.clear();
            ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 0; }));
        }
        CTCPSocketClient refused;
        s.events.accept = 0;
        ASSERT_EQ(refused.Create("127.0.0.1", s.port, 0, 1, nullptr, 0, "refused"), 1);
        // Three rounds of 8 clients and the refused one make 25 close callbacks.
        ASSERT_TRUE(Eventually([&] { return s.events.closed.load() == 25; }));
        refused.Close();
        CTCPSocketClient open;
        s.events.accept = 1;
        ASSERT_EQ(open.Create("127.0.0.1", s.port, 0, 1, nullptr, 0, "open"), 1);
        ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 1; }));
        open.Close();
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace

namespace {

// Many clients send to everyone at once from their own threads; every package
// reaches every client once, whole.
TEST(ClientServer, ConcurrentRelayToAll) {
    Server s(0);
    // Each client receives its own packages too, so each one ends with 10 * 50 = 500.
    const int kClients = 10, kEach = 50;
    std::vector<std::unique_ptr<ClientEvents>> events;
    std::vector<std::unique_ptr<CTCPSocketClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        events.push_back(std::make_unique<ClientEvents>());
        clients.push_back(std::make_unique<CTCPSocketClient>());
        ASSERT_EQ(clients.back()->Create("127.0.0.1", s.port, 0, 1, events.back().get(), 0, "all"), 1);
    }
    // A client registered after the first sends would miss them and never reach the full count.
    ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == kClients; }));
    std::vector<std::thread> senders;
    for (int i = 0; i < kClients; ++i) {
        senders.emplace_back([&, i] {
            for (int k = 0; k < kEach; ++k) {
                // The length grows with k, so packages cut or joined at the wrong place fail the
                // size check. Sender 3 at k = 7 gives "3:7:" and 107 times x, 111 characters.
                std::string body = std::to_string(i) + ":" + std::to_string(k) + ":" + std::string(100 + k, 'x');
                clients[i]->SendData(static_cast<uint64_t>(SOCKET_TARGET_ALL), body.data(),
                                     static_cast<int32_t>(body.size()));
            }
        });
    }
    for (auto& t : senders) t.join();
    for (auto& e : events) {
        ASSERT_TRUE(Eventually([&] { return e->Received().size() == static_cast<size_t>(kClients * kEach); }));
        std::map<int, int> next;  // per sender, packages arrive in the order sent
        for (const std::string& body : e->Received()) {
            // stoi stops at the first colon, so this reads the sender and the next line the
            // sequence number behind it.
            int sender = std::stoi(body);
            int seq = std::stoi(body.substr(body.find(':') + 1));
            // The map starts each sender at 0, so a lost, doubled or overtaken package breaks the
            // count. How packages of different senders interleave is left open.
            EXPECT_EQ(seq, next[sender]++);
            EXPECT_EQ(body.size(), std::to_string(sender).size() + std::to_string(seq).size() + 2 + 100 + seq);
        }
    }
}

}  // namespace

namespace {

// A client that hangs up while the accept callback still runs is torn down only
// after the callback has returned.
struct SlowAccept : IServerSocketListener {
    // The two events hold the callback in place: it sets entered once it is inside, then stays
    // there until the test sets leave.
    CBaseEvent entered;
    CBaseEvent leave;
    // Counts close callbacks that come while the accept callback is still running; it has to stay
    // 0.
    std::atomic<int> closedBeforeReturn{0};
    std::atomic<bool> inside{false};
    int32_t OnServerAcceptClient(uint64_t, tagCLIENTSOCKETINFO* c) override {
        inside = true;
        entered.Set();
        // Blocks the thread that runs the callback, so the client can go away while the server is
        // still deciding about it.
        leave.Wait();
        EXPECT_EQ(c->port != 0, true);  // the record is still alive here
        inside = false;
        return 1;
    }
    void OnServerCloseClient(uint64_t, tagCLIENTSOCKETINFO*) override {
        if (inside.load()) ++closedBeforeReturn;
    }
};

TEST(ClientServer, HangUpDuringAcceptCallbackWaitsForIt) {
    SlowAccept listener;  // outlives the server that calls it
    CTCPSocketServer server;
    uint16_t port = 0;
    SocketClose(nettest::Listen(&port));
    ASSERT_EQ(server.Create(port, 0, 1, &listener, 0, "slow"), 1);
    {
        // Lives in an inner scope, so its destructor hangs up while the callback is still held at
        // leave.
        CTCPSocketClient client;
        ASSERT_EQ(client.Create("127.0.0.1", port, 1, 1, nullptr, 0, "gone"), 1);
        // Hanging up too early would miss the case under test, so the callback must be inside
        // first. The wait has a limit, so a callback that never comes fails the test and does not
        // stall it.
        ASSERT_EQ(listener.entered.Wait(static_cast<uint64_t>(10000)), 1);
    }
    HQ_Sleep(300);  // the hang-up is seen and the close thread runs meanwhile
    listener.leave.Set();
    ASSERT_TRUE(Eventually([&] { return server.GetClientCount() == 0; }));
    EXPECT_EQ(listener.closedBeforeReturn.load(), 0);
}

}  // namespace

namespace {

tagSOCKETFILEHEADER FileHeader(uint32_t type, uint32_t requestId) {
    // The struct stores the request id ahead of the type, the reverse of this function's
    // parameters.
    return tagSOCKETFILEHEADER{SOCKET_FILE_VERSION, requestId, type, 0};
}

// The request ids of the folder-path answers among what a client received.
std::vector<uint32_t> FolderPathAnswers(ClientEvents& events) {
    // Gets one entry for each package received, with 0 for anything that is not a folder-path
    // answer. Comparing with {7} therefore also fails when something extra arrived.
    std::vector<uint32_t> ids;
    for (const std::string& body : events.Received()) {
        tagSOCKETFILEHEADER h{};
        if (body.size() >= sizeof h) memcpy(&h, body.data(), sizeof h);
        ids.push_back(body.size() == sizeof(tagSOCKETFILERESFOLDERPATH) && h.type == SOCKET_FILE_RES_FOLDERPATH
                          ? h.requestId
                          : 0);
    }
    return ids;
}

// A file server hands on nothing one client addresses to others: every client gets
// only the answers to its own requests.
TEST(ClientServer, FileServerTakesOnlyWhatIsAddressedToIt) {
    CSocketFileServer server;
    // Port 0 lets the system pick a free one, which GetServerPort then reports.
    ASSERT_EQ(server.Create(0, "files"), 1);
    const uint16_t port = server.GetServerPort();
    ClientEvents ea, eb;
    CTCPSocketClient a, b;
    ASSERT_EQ(a.Create("127.0.0.1", port, 0, 1, &ea, 0, "a"), 1);
    ASSERT_EQ(b.Create("127.0.0.1", port, 0, 1, &eb, 0, "b"), 1);
    const uint64_t bOnServer = ServerSideSocket(server, b.GetSocketFd());
    ASSERT_NE(bOnServer, NORB_INVALID_SOCKET);

    tagSOCKETFILERESFOLDERPATH forged{};
    // Shaped like a real answer with request id 1, so a relayed copy would stand out in
    // FolderPathAnswers: b would show 1 ahead of its own 8.
    forged.header = FileHeader(SOCKET_FILE_RES_FOLDERPATH, 1);
    forged.path[0] = 'x';
    for (uint64_t target :
         {static_cast<uint64_t>(SOCKET_TARGET_ALL), static_cast<uint64_t>(SOCKET_TARGET_OTHERS), bOnServer}) {
        ASSERT_EQ(a.SendData(target, &forged, sizeof forged), 1);
    }
    // Each client's requests are handled in order: once a's answer is in, its forged
    // packages were handled before it.
    tagSOCKETFILEREQFOLDERPATH ask{FileHeader(SOCKET_FILE_REQ_FOLDERPATH, 7), 1};
    ASSERT_EQ(a.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), &ask, sizeof ask), 1);
    ASSERT_TRUE(Eventually([&] { return !ea.Received().empty(); }));
    ask.header.requestId = 8;
    // b asks only after a's answer is in. A relayed forgery would have been sent to b before this
    // answer, so it would be in the list by the time the answer is.
    ASSERT_EQ(b.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), &ask, sizeof ask), 1);
    ASSERT_TRUE(Eventually([&] { return !eb.Received().empty(); }));
    EXPECT_EQ(FolderPathAnswers(ea), std::vector<uint32_t>{7});
    EXPECT_EQ(FolderPathAnswers(eb), std::vector<uint32_t>{8});
    // Both clients are still connected, so the forged packages were dropped without closing the
    // one who sent them.
    EXPECT_EQ(server.GetClientCount(), 2);
}

// A server closed while clients were connected leaves connections in TIME_WAIT on its
// port; the next server takes the port at once, a second live one still cannot.
TEST(ClientServer, RestartedServerTakesItsPortBack) {
    CTCPSocketServer first;
    ASSERT_EQ(first.Create(0, 0, 1, nullptr, 0, "first"), 1);
    const uint16_t port = first.GetServerPort();
    ClientEvents events;
    CTCPSocketClient client;
    ASSERT_EQ(client.Create("127.0.0.1", port, 0, 1, &events, 0, "c"), 1);
    ASSERT_TRUE(Eventually([&] { return first.GetClientCount() == 1; }));
    first.Close();  // the server's side closes first, so it is the side that lingers
    ASSERT_TRUE(Eventually([&] { return events.disconnected.load() == 1; }));
    // Closing the client's end completes the shutdown, which is what moves the server's side of
    // the connection into TIME_WAIT.
    client.Close();

    CTCPSocketServer second;
    ASSERT_EQ(second.Create(port, 0, 1, nullptr, 0, "second"), 1);
    EXPECT_EQ(second.GetServerPort(), port);
    CTCPSocketServer third;
    EXPECT_EQ(third.Create(port, 0, 1, nullptr, 0, "third"), 0);
    CTCPSocketClient again;
    // A successful Create shows only that the port was bound; a client that gets registered shows
    // that the second server really serves it.
    ASSERT_EQ(again.Create("127.0.0.1", port, 0, 1, nullptr, 0, "again"), 1);
    EXPECT_TRUE(Eventually([&] { return second.GetClientCount() == 1; }));
}

// A plain blocking connection, without a norb client's threads; it may be refused
// once the server is closed.
SocketHandle ConnectLoopback(uint16_t port) {
    // The handle is returned whether or not the connect worked, and the caller closes it either
    // way.
    SocketHandle s = SocketOpen(SocketKind::Tcp4);
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);
    SocketConnect4(s, loopback, port);
    return s;
}

// Close must end the accept thread wherever it is: before its first wait, waiting,
// right after an accept, or while connections keep arriving. Close waits for the
// thread, so a thread left blocked shows as a Close that does not return in time.
TEST(ClientServer, CloseEndsTheAcceptThreadWhereverItIs) {
    enum class Moment { AtOnce, Waiting, RightAfterAnAccept, DuringConnects };
    constexpr int kRoundsPerMoment = 15;
    constexpr auto kCloseBound = std::chrono::seconds(5);
    for (Moment moment : {Moment::AtOnce, Moment::Waiting, Moment::RightAfterAnAccept, Moment::DuringConnects}) {
        for (int round = 0; round < kRoundsPerMoment; ++round) {
            ServerEvents events;
            CTCPSocketServer server;
            ASSERT_EQ(server.Create(0, 1, 1, &events, 0, "closing"), 1);
            const uint16_t port = server.GetServerPort();
            std::atomic<bool> stop{false};
            std::thread connector;
            // Stays invalid for the moments that open no peer, so the one SocketClose at the end
            // of the round serves all four.
            SocketHandle peer = kInvalidSocket;
            switch (moment) {
            case Moment::AtOnce: break;
            case Moment::Waiting: HQ_Sleep(20); break;  // most likely in its poll by then; any place will do
            case Moment::RightAfterAnAccept:
                peer = ConnectLoopback(port);
                ASSERT_TRUE(Eventually([&] { return events.accepted.load() == 1; }));
                break;
            case Moment::DuringConnects:
                // Connects and closes until stop is set, which happens after Close has returned.
                // New connections thus keep coming throughout the shutdown, and refusals near the
                // end do no harm.
                connector = std::thread([&] {
                    while (!stop.load()) SocketClose(ConnectLoopback(port));
                });
                EXPECT_TRUE(Eventually([&] { return events.accepted.load() > 0; }));  // the connector is joined below
                break;
            }
            // Times Close alone, on a clock that does not jump when the system time is set.
            const auto start = std::chrono::steady_clock::now();
            server.Close();
            const auto took = std::chrono::steady_clock::now() - start;
            stop = true;
            if (connector.joinable()) connector.join();
            SocketClose(peer);
            EXPECT_LT(took, kCloseBound) << "moment " << static_cast<int>(moment) << ", round " << round;
        }
    }
}

TEST(ClientServer, BindAddressAndChosenPort) {
    CTCPSocketServer server;
    EXPECT_EQ(server.GetServerPort(), 0);
    // Dotted numeric addresses are required: a host name, too few or too many parts, and a part
    // above 255 are all turned down before any bind.
    for (const char* bad : {"notanip", "localhost", "1.2.3", "256.1.1.1", "1.2.3.4.5"}) {
        EXPECT_EQ(server.SetBindAddress(bad), 0) << bad;
    }
    // An address of no interface here: the server must really bind to it, so it fails.
    ASSERT_EQ(server.SetBindAddress("192.0.2.1"), 1);
    EXPECT_EQ(server.Create(0, 0, 1, nullptr, 0, "elsewhere"), 0);
    EXPECT_EQ(server.GetServerPort(), 0);

    // The cast gives all elements one type, without which the list's type could not be deduced.
    // The first entry also replaces the address that made Create fail above.
    for (const char* any : {"127.0.0.1", "0.0.0.0", "", static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(server.SetBindAddress(any), 1);
        ASSERT_EQ(server.Create(0, 0, 1, nullptr, 0, "bound"), 1);
        const uint16_t port = server.GetServerPort();
        EXPECT_NE(port, 0);
        CTCPSocketClient client;
        ASSERT_EQ(client.Create("127.0.0.1", port, 0, 1, nullptr, 0, "to-bound"), 1);
        EXPECT_TRUE(Eventually([&] { return server.GetClientCount() == 1; }));
        client.Close();
        // The same object is used again in the next pass, so it is closed first and its port has
        // to read 0 again.
        server.Close();
        EXPECT_EQ(server.GetServerPort(), 0);
    }
}

// The connect failure names the error the connection got, then host, port and the
// system's text for it.
TEST(ClientServer, RefusedConnectLogsItsRealError) {
#if defined(_WIN32)
    const int refused = 10061;  // WSAECONNREFUSED
#else
    const int refused = ECONNREFUSED;
#endif
    uint16_t port = 0;
    // Leaves a port that was free a moment ago with nobody listening, so the connect is refused at
    // once.
    SocketClose(nettest::Listen(&port));
    LogCapture log;
    LogCapture::Plain();
    CTCPSocketClient client;
    EXPECT_EQ(client.Create("127.0.0.1", port, 0, 1, nullptr, 0, "refused"), 0);
    const std::vector<std::string> lines = log.Lines();
    // The line break is part of the search text, so the error number has to end there and a longer
    // number with the same beginning does not match.
    const std::string failed = "AsyncConnect 127.0.0.1 failed, errno=" + std::to_string(refused) + "\r\n";
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(failed) != std::string::npos; });
    ASSERT_NE(at, lines.end()) << (lines.empty() ? "" : lines.back());
    // The host, port and error text are expected in the very next log line, so that line has to
    // exist before at[1] is read.
    ASSERT_NE(at + 1, lines.end());
    EXPECT_NE(
        at[1].find("connect to 127.0.0.1:" + std::to_string(port) + " failed: " + SocketErrorText(refused) + "\r\n"),
        std::string::npos)
        << at[1];
}

// Every message the sockets log ends with exactly one line break.
TEST(ClientServer, EveryLogLineEndsWithOneLineBreak) {
    LogCapture log;
    LogCapture::Plain();
    {
        // The block provokes many kinds of message: a bad tag, null data, a port in use and a
        // refused connect. It ends before the log is read, so the lines logged while the objects
        // are torn down are checked too.
        Server s(0);
        ClientEvents e;
        CTCPSocketClient good, bad, refused;
        ASSERT_EQ(good.Create("127.0.0.1", s.port, 0, 1, &e, 0, "good"), 1);
        ASSERT_EQ(bad.Create("127.0.0.1", s.port, 1, 1, nullptr, 0, "bad"), 1);
        ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 2; }));
        std::vector<uint8_t> junk(40, 0x5A);
        ASSERT_EQ(bad.SendData(0, junk.data(), 40), 1);
        ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 1; }));
        EXPECT_EQ(good.SendData(0, nullptr, 1), 0);
        EXPECT_EQ(s.server.SendData(12345, nullptr, 1), 0);
        CTCPSocketServer dup;
        EXPECT_EQ(dup.Create(s.port, 0, 1, nullptr, 0, "dup"), 0);
        uint16_t closedPort = 0;
        SocketClose(nettest::Listen(&closedPort));
        EXPECT_EQ(refused.Create("127.0.0.1", closedPort, 0, 1, nullptr, 0, "refused"), 0);
    }
    const std::vector<std::string> lines = log.Lines();
    // Guards the loop below, which would pass without checking anything if the log were empty.
    EXPECT_GT(lines.size(), 10u);
    for (const std::string& line : lines) {
        const size_t end = line.find("\r\n");
        // find gives the first break, which has to be the last two characters. For "abc\r\n" that
        // is 3 = 5 - 2; a second break moves the first one forward, and a missing one gives npos.
        EXPECT_EQ(end, line.size() - 2) << line;
    }
}

// The close callback runs without the client lock on both ways a client goes: torn
// down by the close thread, and by Close.
struct CloseLockProbe : IServerSocketListener {
    CSocketServer* server = nullptr;
    std::atomic<int> closes{0}, closedUnderLock{0};
    // Written by the close callbacks without a lock. The test lets the first callback finish
    // before it calls Close, so the two do not overlap.
    std::vector<std::thread> probes;  // joined after Close
    void OnServerCloseClient(uint64_t, tagCLIENTSOCKETINFO*) override {
        // Shared with the probe thread, which may get the lock only after this callback has given
        // up waiting and returned.
        auto got = std::make_shared<std::atomic<bool>>(false);
        // The lock is tried from another thread: on the callback's own thread a held lock would
        // either hang or, if recursive, be granted and prove nothing.
        probes.emplace_back([this, got] {
            server->LockClient();
            *got = true;
            server->UnlockClient();
        });
        // If the lock is held around this callback, the probe cannot get it until the callback
        // returns, so the wait runs out and the case is counted.
        if (!Eventually([&] { return got->load(); }, 5000)) ++closedUnderLock;
        // Raised last, so a test that sees the new count can rely on closedUnderLock being final
        // for that client.
        ++closes;
    }
};

TEST(ClientServer, CloseCallbackNeverHoldsTheClientLock) {
    CloseLockProbe probe;  // outlives the server that calls it
    CTCPSocketServer server;
    probe.server = &server;
    ASSERT_EQ(server.Create(0, 0, 1, &probe, 0, "probe"), 1);
    const uint16_t port = server.GetServerPort();
    auto leaving = std::make_unique<CTCPSocketClient>();
    CTCPSocketClient staying;
    ASSERT_EQ(leaving->Create("127.0.0.1", port, 0, 1, nullptr, 0, "leaving"), 1);
    ASSERT_EQ(staying.Create("127.0.0.1", port, 0, 1, nullptr, 0, "staying"), 1);
    ASSERT_TRUE(Eventually([&] { return server.GetClientCount() == 2; }));
    // Destroying the client hangs up, which takes the close thread's path; the client that stays
    // is left for Close.
    leaving.reset();
    ASSERT_TRUE(Eventually([&] { return probe.closes.load() == 1; }));
    server.Close();
    EXPECT_EQ(probe.closes.load(), 2);
    EXPECT_EQ(probe.closedUnderLock.load(), 0);
    // Threads still joinable when their vector is destroyed would end the program. By now the lock
    // is free, so each probe can finish.
    for (auto& t : probe.probes) t.join();
}

}  // namespace

namespace {

// The record of the server's only client once it is listed.
uint64_t OnlyClient(CSocketServer& server) {
    uint64_t served = NORB_INVALID_SOCKET;
    Eventually([&] {
        server.LockClient();
        const tagCLIENTSOCKETINFO* c = server.GetClientSocketInfo_Locked(0);
        if (c) served = c->socket;
        server.UnlockClient();
        return served != NORB_INVALID_SOCKET;
    });
    return served;
}

// A client whose packages would hold more than the receive budget is closed, in
// package and in raw mode; what it sent before still arrives.
TEST(ClientServer, ReceiveBudgetClosesTheClientThatWouldPassIt) {
    for (int32_t raw : {0, 1}) {
        LogCapture log;
        Server s(raw);
        s.server.SetReceiveBudget(1000);
        CTCPSocketClient client;
        ClientEvents e;
        ASSERT_EQ(client.Create("127.0.0.1", s.port, raw, 1, &e, 0, "budget"), 1);
        const std::string small(100, 's');
        ASSERT_EQ(client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), small.data(), 100), 1);
        ASSERT_TRUE(Eventually([&] { return s.events.Count() == 1; }));
        const std::vector<uint8_t> large(5000, 'L');
        ASSERT_EQ(client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), large.data(), 5000), 1);
        ASSERT_TRUE(Eventually([&] { return e.disconnected.load() == 1; })) << raw;
        EXPECT_EQ(s.events.Count(), 1u);
        EXPECT_GE(log.CountContaining("more bytes would pass the receive budget"), 1u) << raw;
    }
}

// A server that relays nothing drops packages for other clients, with a log line,
// and still serves those for itself; switched back, it relays again.
// Each subclass closes in its own destructor, before its threads could see it half gone.
struct RelaySwitch : CTCPSocketServer {
    using CSocketServer::SetRelayBetweenClients;
    ~RelaySwitch() override { Close(); }
};

TEST(ClientServer, RelayCanBeSwitchedOff) {
    LogCapture log;
    ServerEvents events;
    RelaySwitch server;
    ASSERT_EQ(server.Create(0, 0, 1, &events, 0, "relay"), 1);
    const uint16_t port = server.GetServerPort();
    ClientEvents ea, eb;
    CTCPSocketClient a, b;
    ASSERT_EQ(a.Create("127.0.0.1", port, 0, 1, &ea, 0, "a"), 1);
    ASSERT_EQ(b.Create("127.0.0.1", port, 0, 1, &eb, 0, "b"), 1);
    ASSERT_TRUE(Eventually([&] { return server.GetClientCount() == 2; }));
    server.SetRelayBetweenClients(0);
    ASSERT_EQ(a.SendData(static_cast<uint64_t>(SOCKET_TARGET_OTHERS), "dropped", 7), 1);
    ASSERT_EQ(a.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "kept", 4), 1);
    ASSERT_TRUE(Eventually([&] { return events.Count() == 1; }));
    EXPECT_EQ(log.CountContaining("dropped, this server relays nothing"), 1u);
    server.SetRelayBetweenClients(1);
    ASSERT_EQ(a.SendData(static_cast<uint64_t>(SOCKET_TARGET_OTHERS), "relayed", 7), 1);
    ASSERT_TRUE(Eventually([&] { return eb.Received().size() == 1; }));
    EXPECT_EQ(eb.Received(), std::vector<std::string>{"relayed"});
    EXPECT_GE(server.GetRecvBytesPerSecond(), 0);
    EXPECT_GE(server.GetSendBytesPerSecond(), 0);
    EXPECT_GE(a.GetSendBytesPerSecond(), 0);
    EXPECT_GE(b.GetRecvBytesPerSecond(), 0);
}

// Sends to a client whose unsent output is above the limit fail and drop it; one that
// reads its output down gets answers again.
TEST(ClientServer, OutputAboveTheLimitRefusesFurtherSends) {
    const std::vector<uint8_t> large(16 << 20, 'o');
    for (bool reads : {true, false}) {
        LogCapture log;
        Server s(1);
        s.server.SetClientOutputLimit(1024, 60000);
        SocketHandle peer = ConnectLoopback(s.port);
        const uint64_t served = OnlyClient(s.server);
        ASSERT_NE(served, NORB_INVALID_SOCKET);
        ASSERT_EQ(s.server.SendData(served, large.data(), static_cast<int32_t>(large.size())), 1);
        if (reads) {
            EXPECT_EQ(nettest::ReadExactly(peer, large.size()).size(), large.size());
            // Once the output is sent, the client is below the limit again.
            ASSERT_TRUE(Eventually([&] { return s.server.SendData(served, "again", 5) == 1; }));
            EXPECT_EQ(nettest::ReadExactly(peer, 5), (std::vector<uint8_t>{'a', 'g', 'a', 'i', 'n'}));
        } else {
            EXPECT_EQ(s.server.SendData(served, "more", 4), 0);
            EXPECT_EQ(log.CountContaining("bytes still unsent, above the limit of 1024"), 1u);
            ASSERT_TRUE(Eventually([&] { return s.server.GetClientCount() == 0; }));
        }
        SocketClose(peer);
    }
}

// Calls with arguments that name nothing fail or do nothing, and a closed server sends nothing.
TEST(ClientServer, ServerCallsOnNothing) {
    LogCapture log;
    {
        ServerEvents events;
        CTCPSocketServer server;
        ASSERT_EQ(server.Create(0, 0, 1, &events, 0, nullptr), 1);
        EXPECT_EQ(server.ThreadLoop(0), 0);
        CTCPSocketClient client;
        ASSERT_EQ(client.Create("127.0.0.1", server.GetServerPort(), 0, 1, nullptr, 0, nullptr), 1);
        const uint64_t served = OnlyClient(server);
        server.LockClient();
        EXPECT_EQ(server.GetClientSocketInfo_Locked(-1), nullptr);
        EXPECT_EQ(server.GetClientSocketInfo_Locked(1), nullptr);
        server.UnlockClient();
        EXPECT_EQ(server.SendData(served, "x", 0), 0);
        server.CloseClient(12345);  // not a client
        EXPECT_EQ(server.GetClientCount(), 1);
        server.Close();
        EXPECT_EQ(server.SendData(served, "x", 1), 0);
        EXPECT_EQ(log.CountContaining("CSocketServer::SendData: mServerSocketFD is closed!!"), 1u);
    }
    // Without a listener the server still takes clients and their packages.
    CTCPSocketServer bare;
    ASSERT_EQ(bare.Create(0, 0, 1, nullptr, 0, "bare"), 1);
    ClientEvents e;
    CTCPSocketClient client;
    ASSERT_EQ(client.Create("127.0.0.1", bare.GetServerPort(), 0, 1, &e, 0, "to-bare"), 1);
    const uint64_t served = OnlyClient(bare);
    ASSERT_EQ(client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "nobody", 6), 1);
    ASSERT_EQ(bare.SendData(served, "answer", 6), 1);
    ASSERT_TRUE(Eventually([&] { return e.Received().size() == 1; }));
    EXPECT_EQ(bare.GetClientCount(), 1);
}

struct FileSender : CTCPSocketClient {
    using CSocketClient::SendDataWithFile;
    ~FileSender() override { Close(); }
};

// What a client checks before it sends a file package.
TEST(ClientServer, FilePackageArgumentsAreChecked) {
    LogCapture log;
    Server s(0);
    FileSender client, raw, closed;
    ASSERT_EQ(client.Create("127.0.0.1", s.port, 0, 1, nullptr, 0, "file"), 1);
    ASSERT_EQ(raw.Create("127.0.0.1", s.port, 1, 1, nullptr, 0, "raw"), 1);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    struct Case {
        FileSender* sender;
        const char* head;
        int32_t headLength;
        FILE* file;
        uint32_t count;
    } cases[] = {{&client, nullptr, 4, file, 1},
                 {&client, "head", 0, file, 1},
                 {&client, "head", 4, nullptr, 1},
                 {&raw, "head", 4, file, 1},
                 {&client, "head", 4, file, UINT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(c.sender->SendDataWithFile(0, c.head, c.headLength, c.file, 0, c.count), 0);
    EXPECT_EQ(log.CountContaining("CSocketClient::SendData: parameter invalid!"), 5u);
    EXPECT_EQ(closed.SendDataWithFile(0, "head", 4, file, 0, 1), 0);
    fclose(file);
}

#if !defined(_WIN32)
// Answers, from the receive thread, a package that came from a peer who has gone since.
struct AnswersTheGone : IClientSocketListener {
    FileSender* client = nullptr;
    FILE* file = nullptr;
    CBaseEvent peerGone;
    std::atomic<int32_t> sent{-1}, fileSent{-1};
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t*, int32_t) override {
        peerGone.Wait(static_cast<uint64_t>(10000));
        int32_t ok = 1;
        for (int i = 0; i < 100 && ok; ++i) ok = client->SendData(0, "answer", 6);
        fileSent = client->SendDataWithFile(0, "head", 4, file, 0, 1);
        sent = ok;
        return 1;
    }
};

// Sends to a peer that has gone fail and shut the connection down, packages and file
// packages alike; the receive thread is busy in the callback meanwhile, so the
// connection is still the client's when they fail. The peer closes with the client's hello
// unread, which makes Linux reset the connection at once; under Wine the reset reaches the
// sends only some of the time, so the test is Linux's.
TEST(ClientServer, SendsToAGonePeerFailAndShutDown) {
    LogCapture log;
    uint16_t port = 0;
    SocketHandle listening = nettest::Listen(&port);
    AnswersTheGone answers;
    FileSender client;
    answers.client = &client;
    answers.file = tmpfile();
    ASSERT_NE(answers.file, nullptr);
    ASSERT_EQ(client.Create("127.0.0.1", port, 0, 1, &answers, 0, "gone"), 1);
    SocketHandle peer = SocketAccept(listening);
    const std::vector<uint8_t> wire = PackageBytes(1, {'b', 'y', 'e'});
    ASSERT_EQ(SocketSend(peer, wire.data(), wire.size()), static_cast<long>(wire.size()));
    SocketClose(peer);
    answers.peerGone.Set();
    ASSERT_TRUE(Eventually([&] { return answers.sent.load() != -1; }));
    EXPECT_EQ(answers.sent.load(), 0);
    EXPECT_EQ(answers.fileSent.load(), 0);
    EXPECT_EQ(log.CountContaining("CSocketClient::SendData: Failed, sock="), 2u);
    ASSERT_TRUE(Eventually([&] { return client.IsConnect() == 0; }));
    client.Close();
    fclose(answers.file);
    SocketClose(listening);
}
#endif

// A norb client connected to a plain socket of the test's, which plays the server.
struct ClientAtPlainPeer {
    SocketHandle listening = kInvalidSocket, peer = kInvalidSocket;
    CTCPSocketClient client;
    ClientAtPlainPeer(int32_t raw, IClientSocketListener* listener) {
        uint16_t port = 0;
        listening = nettest::Listen(&port);
        EXPECT_EQ(client.Create("127.0.0.1", port, raw, 1, listener, 0, "plain"), 1);
        peer = SocketAccept(listening);
    }
    ~ClientAtPlainPeer() {
        client.Close();
        SocketClose(peer);
        SocketClose(listening);
    }
    void ClosePeer() {
        SocketClose(peer);
        peer = kInvalidSocket;
    }
};

// A raw-mode client hands what comes to its listener, which may end the connection;
// without a listener it reads and drops.
TEST(ClientServer, RawClientListenerMayRefuse) {
    for (bool listener : {true, false}) {
        ClientEvents e;
        e.keep = 0;
        ClientAtPlainPeer c(1, listener ? &e : nullptr);
        ASSERT_EQ(SocketSend(c.peer, "bye", 3), 3);
        if (listener) {
            // The refusing client ends its side: the peer reads the end of the stream.
            EXPECT_TRUE(nettest::ReadExactly(c.peer, 1).empty());
            EXPECT_EQ(e.Received(), std::vector<std::string>{"bye"});
        }
        c.ClosePeer();
        ASSERT_TRUE(Eventually([&] { return c.client.IsConnect() == 0; }));
        EXPECT_EQ(e.disconnected.load(), listener ? 1 : 0);
    }
}

// A package-mode client skips empty packages and, without a listener, drops the rest.
TEST(ClientServer, PackageClientTakesEmptyPackagesAndNeedsNoListener) {
    for (bool listener : {true, false}) {
        ClientEvents e;
        ClientAtPlainPeer c(0, listener ? &e : nullptr);
        std::vector<uint8_t> wire = PackageBytes(1, {});
        const std::vector<uint8_t> full = PackageBytes(1, {'f', 'u', 'l', 'l'});
        wire.insert(wire.end(), full.begin(), full.end());
        ASSERT_EQ(SocketSend(c.peer, wire.data(), wire.size()), static_cast<long>(wire.size()));
        if (listener) {
            ASSERT_TRUE(Eventually([&] { return e.Received().size() == 1; }));
            EXPECT_EQ(e.Received(), std::vector<std::string>{"full"});
        }
        c.ClosePeer();
        ASSERT_TRUE(Eventually([&] { return c.client.IsConnect() == 0; }));
    }
}

}  // namespace

namespace {
// The client's socket does not block (its receive thread polls it): a package larger
// than the socket takes at once still goes out whole, waiting for room as it goes.
TEST(ClientServer, ALargePackageWaitsForRoomInTheClientsSocket) {
    ServerEvents events;
    CTCPSocketServer server;
    server.SetBindAddress("127.0.0.1");
    ASSERT_EQ(server.Create(0, 0, 1, &events, 0, "large"), 1);
    CTCPSocketClient client;
    ClientEvents clientEvents;
    ASSERT_EQ(client.Create("127.0.0.1", server.GetServerPort(), 0, 1, &clientEvents, 0, "large"), 1);
    const std::string large(48u << 20, 'L');
    ASSERT_EQ(
        client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), large.data(), static_cast<int32_t>(large.size())),
        1);
    ASSERT_TRUE(Eventually([&] { return events.Count() == 1; }, 30000));
    client.Close();
    server.Close();
}
}  // namespace
