// Socket server churn: clients come and go at random while the server relays packages
// of every target between them. Stable clients stay for the whole run and account for
// every package addressed to them; afterwards the server is back at its starting
// descriptor and client counts and its memory has not grown.
#include <norb/net.h>

#include "tests/stress/stamp.h"
#include "tests/stress/stress_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace stress;

namespace {

constexpr const char* kHost = "127.0.0.1";

// Per stable client: what other stable clients sent it (expected) and what arrived.
struct Tally {
    std::atomic<uint64_t> expected{0};
    std::atomic<uint64_t> received{0};
};

struct Figures {
    std::atomic<uint64_t> corrupt{0};     // a body that fails its CRC or its layout
    std::atomic<uint64_t> misrouted{0};   // a body that reached a client it was not meant for
    std::atomic<uint64_t> reordered{0};   // a stable sender's bodies out of order
    std::atomic<uint64_t> stableLost{0};  // a stable client that lost its connection
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> sendFailed{0};
    std::atomic<uint64_t> connects{0};
    std::atomic<uint64_t> connectFailed{0};
    std::atomic<uint64_t> disconnects{0};
    std::atomic<bool> leaving{false};  // the test is closing its stable clients itself
};

// Stable clients have ids 1..kStableMax; churning clients take ids above.
constexpr uint32_t kStableMax = 64;

class Peer : public IClientSocketListener {
public:
    Peer(Figures& f, std::vector<Tally>* tallies) : mFigures(f), mTallies(tallies) {}

    void Start(uint32_t id) {
        mId.store(id);
        for (auto& s : mLastSequence) s = 0;
    }
    uint32_t Id() const { return mId.load(); }
    bool Stable() const { return Id() <= kStableMax; }

    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        Stamp s;
        if (!ReadStamped(data, length, &s)) {
            mFigures.corrupt++;
            return 1;
        }
        mFigures.delivered++;
        const uint32_t me = Id();
        if ((s.kind == kDirect && s.receiver != me) || (s.kind == SOCKET_TARGET_OTHERS && s.sender == me) ||
            s.kind == SOCKET_TARGET_SERVER) {
            mFigures.misrouted++;
            return 1;
        }
        if (Stable() && s.sender <= kStableMax) {
            if (s.sequence <= mLastSequence[s.sender]) mFigures.reordered++;
            mLastSequence[s.sender] = s.sequence;
            (*mTallies)[me].received++;
        }
        return 1;
    }
    void OnClientDisconnectFromServer(uint64_t, uint64_t) override {
        if (Stable() && !mFigures.leaving.load()) mFigures.stableLost++;
    }

private:
    Figures& mFigures;
    std::vector<Tally>* mTallies;
    std::atomic<uint32_t> mId{0};
    uint64_t mLastSequence[kStableMax + 1] = {};  // touched by the receive thread only
};

// The server's listener: checks what clients address to it.
class Relay : public IServerSocketListener {
public:
    explicit Relay(Figures& f) : mFigures(f) {}
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO*, const uint8_t* data, int32_t length) override {
        Stamp s;
        if (!ReadStamped(data, length, &s)) {
            mFigures.corrupt++;
        } else if (s.kind != SOCKET_TARGET_SERVER) {
            mFigures.misrouted++;
        } else {
            mFigures.delivered++;
            if (s.sender <= kStableMax) fromStable++;
        }
        return 1;
    }
    std::atomic<uint64_t> fromStable{0};
    std::atomic<uint64_t> expectedFromStable{0};

private:
    Figures& mFigures;
};

// The server-side socket of the client whose hello named this client-side socket.
uint64_t ServerSideSocket(CSocketServer& server, uint64_t clientSocket) {
    uint64_t found = NORB_INVALID_SOCKET;
    server.LockClient();
    for (int32_t i = 0; const tagCLIENTSOCKETINFO* c = server.GetClientSocketInfo_Locked(i); ++i) {
        if (c->peerSocket == clientSocket && !c->closing) found = c->socket;
    }
    server.UnlockClient();
    return found;
}

// Small bodies mostly, now and then one of two send pieces. Package-mode sends do not
// wait for room (a full buffer drops the client), so large bodies stay rare enough for
// a loaded two-core machine to keep its receive buffers from filling.
uint32_t PayloadLength(bool broadcast) {
    if (!broadcast && Uniform(0, 199) == 0) return static_cast<uint32_t>(Uniform(65536, 100000));
    return static_cast<uint32_t>(Uniform(0, broadcast ? 256 : 1024));
}

struct StableClient {
    Peer peer;
    CTCPSocketClient client;
    uint64_t serverSocket = NORB_INVALID_SOCKET;
    StableClient(Figures& f, std::vector<Tally>* t) : peer(f, t) {}
};

// Listens on an ephemeral port; 0 when the server did not start.
uint16_t StartServer(CTCPSocketServer& server, IServerSocketListener* listener) {
    if (!server.Create(0, 0, 1, listener, 0, "stress")) return 0;
    return LocalPort(server.GetServerFd());
}

TEST(SocketChurn, ClientsComeAndGoWhileTheServerRelays) {
    Figures figures;
    std::vector<Tally> tallies(kStableMax + 1);
    Relay relay(figures);
    CTCPSocketServer server;
    const int fdsBefore = OpenDescriptors();
    const uint16_t port = StartServer(server, &relay);
    ASSERT_NE(port, 0);
    const int fdsListening = OpenDescriptors();

    const int stableCount = Peers(8, 4);
    const int drivers = kSanitized ? 2 : 4;
    const int slotsPerDriver = Peers(32, 8);
    const double seconds = Seconds(20);

    std::vector<std::unique_ptr<StableClient>> stable;
    for (int i = 0; i < stableCount; ++i) {
        stable.push_back(std::make_unique<StableClient>(figures, &tallies));
        StableClient& s = *stable.back();
        s.peer.Start(static_cast<uint32_t>(i + 1));
        ASSERT_EQ(s.client.Create(kHost, port, 0, 1, &s.peer, 0, "stable"), 1);
    }
    for (auto& s : stable) {
        ASSERT_TRUE(WaitFor(
            [&] {
                return (s->serverSocket = ServerSideSocket(server, s->client.GetSocketFd())) != NORB_INVALID_SOCKET;
            },
            30))
            << "the server never took the stable client's hello";
    }

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> operations{0};
    const uint64_t cap = OperationCap(1000000);
    auto running = [&] { return !stop.load() && operations++ < cap; };
    std::atomic<uint32_t> nextChurnId{kStableMax + 1};
    std::atomic<uint64_t> sequence{0};

    // A stable client sends to every target; every body from a stable sender that a
    // stable client must receive is counted as expected before it goes out.
    auto stableSender = [&](int index) {
        StableClient& me = *stable[index];
        const uint32_t id = me.peer.Id();
        auto& rng = Rng();
        while (running()) {
            int choice = static_cast<int>(Uniform(0, 9));
            int32_t kind = choice == 0   ? SOCKET_TARGET_ALL
                           : choice == 1 ? SOCKET_TARGET_OTHERS
                           : choice < 5  ? SOCKET_TARGET_SERVER
                                         : kDirect;
            int other = static_cast<int>(Uniform(0, stable.size() - 1));
            uint32_t receiver = kind == kDirect ? stable[other]->peer.Id() : 0;
            uint64_t target = kind == kDirect ? stable[other]->serverSocket : static_cast<uint64_t>(kind);
            auto body = MakeStamped(rng, id, receiver, kind, ++sequence,
                                    PayloadLength(kind == SOCKET_TARGET_ALL || kind == SOCKET_TARGET_OTHERS));
            if (kind == SOCKET_TARGET_ALL || kind == SOCKET_TARGET_OTHERS) {
                for (auto& s : stable) {
                    if (kind == SOCKET_TARGET_ALL || s.get() != &me) tallies[s->peer.Id()].expected++;
                }
            } else if (kind == kDirect) {
                tallies[receiver].expected++;
            } else {
                relay.expectedFromStable++;
            }
            if (me.client.SendData(target, body.data(), static_cast<int32_t>(body.size()))) {
                figures.sent++;
            } else {
                figures.sendFailed++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(1, 8)));
        }
    };

    // A driver owns some slots and, at random, connects, sends or leaves in each.
    auto churnDriver = [&]() {
        std::vector<std::unique_ptr<Peer>> peers;
        std::vector<std::unique_ptr<CTCPSocketClient>> clients;
        for (int i = 0; i < slotsPerDriver; ++i) {
            peers.push_back(std::make_unique<Peer>(figures, &tallies));
            clients.push_back(std::make_unique<CTCPSocketClient>());
        }
        auto& rng = Rng();
        while (running()) {
            int slot = static_cast<int>(Uniform(0, slotsPerDriver - 1));
            CTCPSocketClient& c = *clients[slot];
            if (!c.IsConnect()) {
                c.Close();
                peers[slot]->Start(nextChurnId++);
                if (c.Create(kHost, port, 0, 1, peers[slot].get(), 0, "churn")) {
                    figures.connects++;
                } else {
                    figures.connectFailed++;
                }
                continue;
            }
            int choice = static_cast<int>(Uniform(0, 19));
            if (choice < 2) {
                c.Close();
                figures.disconnects++;
                continue;
            }
            int32_t kind = choice == 2   ? SOCKET_TARGET_ALL
                           : choice == 3 ? SOCKET_TARGET_OTHERS
                           : choice < 12 ? SOCKET_TARGET_SERVER
                                         : kDirect;
            const StableClient& to = *stable[Uniform(0, stable.size() - 1)];
            uint32_t receiver = kind == kDirect ? to.peer.Id() : 0;
            uint64_t target = kind == kDirect ? to.serverSocket : static_cast<uint64_t>(kind);
            auto body = MakeStamped(rng, peers[slot]->Id(), receiver, kind, ++sequence,
                                    PayloadLength(kind == SOCKET_TARGET_ALL || kind == SOCKET_TARGET_OTHERS));
            if (c.SendData(target, body.data(), static_cast<int32_t>(body.size()))) {
                figures.sent++;
            } else {
                figures.sendFailed++;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(Uniform(200, 3000)));
        }
        for (auto& c : clients) c->Close();
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < stableCount; ++i) threads.emplace_back(stableSender, i);
    for (int i = 0; i < drivers; ++i) threads.emplace_back(churnDriver);

    // Resident memory a quarter into the run, when every allocator arena is in use.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(seconds * 250)));
    const long rssWarm = RssKiB();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(seconds * 750)));
    stop.store(true);
    for (auto& t : threads) t.join();

    // Everything a stable sender sent reaches the stable clients, in order.
    auto drained = [&] {
        for (int i = 1; i <= stableCount; ++i) {
            if (tallies[i].received.load() < tallies[i].expected.load()) return false;
        }
        return relay.fromStable.load() >= relay.expectedFromStable.load();
    };
    EXPECT_TRUE(WaitFor(drained, 60));
    for (int i = 1; i <= stableCount; ++i) {
        EXPECT_EQ(tallies[i].received.load(), tallies[i].expected.load()) << "stable client " << i;
    }
    EXPECT_EQ(relay.fromStable.load(), relay.expectedFromStable.load());

    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == stableCount; }, 30));
    figures.leaving.store(true);
    for (auto& s : stable) s->client.Close();
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == 0; }, 30)) << server.GetClientCount();
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == fdsListening; }, 30))
        << OpenDescriptors() << " descriptors open, " << fdsListening << " at the start";
    const long rssEnd = RssKiB();

    EXPECT_EQ(figures.corrupt.load(), 0u);
    EXPECT_EQ(figures.misrouted.load(), 0u);
    EXPECT_EQ(figures.reordered.load(), 0u);
    EXPECT_EQ(figures.stableLost.load(), 0u);
    EXPECT_GT(figures.connects.load(), 0u);
    if (RssBounded()) {
        EXPECT_LT(rssEnd, rssWarm + kRssGrowthKiB) << "resident KiB grew from " << rssWarm;
    }

    server.Close();
    EXPECT_EQ(OpenDescriptors(), fdsBefore);
    const uint64_t failures = figures.corrupt + figures.misrouted + figures.reordered + figures.stableLost;
    Report("socket_churn", figures.sent + figures.connects + figures.disconnects, failures,
           "connects=" + std::to_string(figures.connects.load()) +
               " connect_failed=" + std::to_string(figures.connectFailed.load()) + " disconnects=" +
               std::to_string(figures.disconnects.load()) + " sent=" + std::to_string(figures.sent.load()) +
               " send_failed=" + std::to_string(figures.sendFailed.load()) +
               " delivered=" + std::to_string(figures.delivered.load()) + " rss_warm_kib=" + std::to_string(rssWarm) +
               " rss_end_kib=" + std::to_string(rssEnd));
}

// A thousand clients at once: all are accepted, all say hello, one broadcast from the
// server reaches each exactly once, and when they leave the server is back where it began.
TEST(SocketChurn, AThousandClientsAtOnce) {
    Figures figures;
    std::vector<Tally> tallies(kStableMax + 1);
    CTCPSocketServer server;
    const uint16_t port = StartServer(server, nullptr);
    ASSERT_NE(port, 0);
    const int fdsListening = OpenDescriptors();
    const long rssBefore = RssKiB();

    const int count = Peers(1000, 100);
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<std::unique_ptr<CTCPSocketClient>> clients;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<Peer>(figures, &tallies));
        peers.back()->Start(kStableMax + 1 + static_cast<uint32_t>(i));
        clients.push_back(std::make_unique<CTCPSocketClient>());
    }
    std::vector<std::thread> connectors;
    std::atomic<int> connected{0};
    for (int t = 0; t < 8; ++t) {
        connectors.emplace_back([&, t] {
            for (int i = t; i < count; i += 8) {
                if (clients[i]->Create(kHost, port, 0, 1, peers[i].get(), 0, "many")) connected++;
            }
        });
    }
    for (auto& t : connectors) t.join();
    ASSERT_EQ(connected.load(), count);
    ASSERT_TRUE(WaitFor([&] { return server.GetClientCount() == count; }, 60)) << server.GetClientCount();
    auto helloCount = [&] {
        int n = 0;
        server.LockClient();
        for (int32_t i = 0; const tagCLIENTSOCKETINFO* c = server.GetClientSocketInfo_Locked(i); ++i) {
            n += c->peerSocket != NORB_INVALID_SOCKET;
        }
        server.UnlockClient();
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return helloCount() == count; }, 60)) << helloCount();

    auto body = MakeStamped(Rng(), 0, 0, SOCKET_TARGET_ALL, 1, 200);
    server.BroadcastData(NORB_INVALID_SOCKET, body.data(), static_cast<int32_t>(body.size()));
    EXPECT_TRUE(WaitFor([&] { return figures.delivered.load() >= static_cast<uint64_t>(count); }, 60));
    EXPECT_EQ(figures.delivered.load(), static_cast<uint64_t>(count));
    EXPECT_EQ(figures.corrupt.load(), 0u);

    for (auto& c : clients) c->Close();
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == 0; }, 60)) << server.GetClientCount();
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == fdsListening; }, 30)) << OpenDescriptors();
    clients.clear();
    const long rssAfter = RssKiB();
    if (RssBounded()) {
        EXPECT_LT(rssAfter, rssBefore + kRssGrowthKiB) << "resident KiB grew from " << rssBefore;
    }
    Report("socket_many", static_cast<uint64_t>(count), figures.corrupt.load(),
           "clients=" + std::to_string(count) + " rss_before_kib=" + std::to_string(rssBefore) +
               " rss_after_kib=" + std::to_string(rssAfter));
}

}  // namespace
