// Hostile peers: raw clients that send random bytes, truncated headers, headers that
// announce gigabytes, wrong tags, wrong hellos, packages for targets that are no
// client, or that never read. Meanwhile well-behaved clients keep asking the server
// for echoes; the server stays up, answers every one, drops the bad connections and
// ends with its descriptors and memory where they began.
#include <norb/net.h>

#include "tests/stress/raw_peer.h"
#include "tests/stress/stamp.h"
#include "tests/stress/stress_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace stress;

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr double kServerReaction = 15;  // seconds a server may take to drop a bad peer

// Answers every stamped body addressed to it with the same body.
class Echo : public IServerSocketListener {
public:
    // Must be set before the server starts, because the callback answers through it; StartServer
    // does so.
    CSocketServer* server = nullptr;
    std::atomic<uint64_t> echoed{0};
    std::atomic<uint64_t> junk{0};
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* client, const uint8_t* data, int32_t length) override {
        Stamp s;
        // A readable stamp is not enough: it must also say that the body was meant for the server.
        // Random bodies from bad peers end up as junk, which is reported but fails nothing.
        if (ReadStamped(data, length, &s) && s.kind == SOCKET_TARGET_SERVER) {
            server->SendData(client->socket, data, length);
            // Counts answers handed to SendData whatever it returned, so echoes to a peer that
            // does not read are included.
            echoed++;
        } else {
            junk++;
        }
        return 1;
    }
};

// A well-behaved client: one echo at a time, each checked.
class Echoer : public IClientSocketListener {
public:
    explicit Echoer(uint32_t id) : mId(id) {}
    int32_t OnClientReceiveData(uint64_t, uint64_t, const uint8_t* data, int32_t length) override {
        Stamp s;
        // The callback and the thread waiting in RoundTrip share the fields below, so both work
        // under this mutex.
        std::lock_guard<std::mutex> g(mMutex);
        // A stamp with another sender's id means that the server sent someone else's echo here; it
        // counts as unexpected, like an unreadable body.
        if (!ReadStamped(data, length, &s) || s.sender != mId) {
            ++mUnexpected;
        } else {
            mLastEchoed = s.sequence;
        }
        mChanged.notify_all();
        return 1;
    }
    // One round trip; false when the echo does not come back within the time.
    bool RoundTrip(CSocketClient& c, uint64_t sequence, double seconds) {
        // Sequences must start at 1 and rise: mLastEchoed begins at 0, so a sequence of 0 would
        // pass without any echo.
        auto body = MakeStamped(Rng(), mId, 0, SOCKET_TARGET_SERVER, sequence, static_cast<uint32_t>(Uniform(0, 2000)));
        if (!c.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), body.data(), static_cast<int32_t>(body.size()))) {
            return false;
        }
        std::unique_lock<std::mutex> lock(mMutex);
        // The echo may arrive before the wait begins; the condition is tested first, so it is not
        // missed. A late echo of sequence 5 that arrives while 6 is awaited does not end the wait.
        return mChanged.wait_for(lock, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)),
                                 [&] { return mLastEchoed >= sequence; });
    }
    uint64_t Unexpected() {
        std::lock_guard<std::mutex> g(mMutex);
        return mUnexpected;
    }

private:
    const uint32_t mId;
    std::mutex mMutex;
    std::condition_variable mChanged;
    uint64_t mLastEchoed = 0;
    uint64_t mUnexpected = 0;
};

uint16_t StartServer(CTCPSocketServer& server, Echo& echo) {
    echo.server = &server;
    // Port 0 lets the system choose a free one, which is then read back from the listening socket.
    // That leaves 0 free to mean failure.
    if (!server.Create(0, 0, 1, &echo, 0, "hostile")) return 0;
    return LocalPort(server.GetServerFd());
}

// The peer socket the server recorded for the client on this local port.
uint64_t RecordedPeerSocket(CSocketServer& server, uint16_t clientPort) {
    uint64_t peer = 0;
    // The lock is held over the whole walk, so that the list does not change between two indexes
    // and the returned pointers stay usable.
    server.LockClient();
    for (int32_t i = 0; const tagCLIENTSOCKETINFO* c = server.GetClientSocketInfo_Locked(i); ++i) {
        // Every peer connects from this machine, so the port is enough to tell them apart. The
        // result stays 0 when no client has it.
        if (c->port == clientPort) peer = c->peerSocket;
    }
    server.UnlockClient();
    return peer;
}

// A round trip through the echo listener on a raw connection: proves the server still
// serves it after whatever came before.
bool RawEcho(RawPeer& p, uint32_t id) {
    // Packages on one connection arrive in order, so once this echo is back the server has dealt
    // with what was sent before it. Callers look at the server's state after that.
    auto body = MakeStamped(Rng(), id, 0, SOCKET_TARGET_SERVER, 1, 64);
    if (!p.SendPackage(SOCKET_TARGET_SERVER, body.data(), static_cast<uint32_t>(body.size()))) return false;
    std::vector<uint8_t> reply;
    Stamp s;
    return p.ReadPackage(&reply, kServerReaction) &&
           ReadStamped(reply.data(), static_cast<int32_t>(reply.size()), &s) && s.sender == id;
}

std::vector<uint8_t> RandomBytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = static_cast<uint8_t>(Rng()());
    return b;
}

uint32_t WrongTag() {
    uint32_t t;
    // A random value that happened to be the right tag would turn the bad package into a good one,
    // so it is drawn again.
    do t = static_cast<uint32_t>(Rng()());
    while (t == SOCKET_PACKAGE_TAG);
    return t;
}

// Wrong hellos: each is sent with target -4 and must leave the peer socket unset.
struct BadHello {
    const char* name;
    std::vector<uint8_t> body;
};
std::vector<BadHello> BadHellos() {
    auto hello = [](uint32_t magic, uint32_t version, uint64_t socket, size_t size) {
        tagSOCKETHELLO h{magic, version, socket};
        std::vector<uint8_t> b(size);
        // Copies no more than the hello holds: a size of 15 cuts off the last byte of the socket
        // field, and a larger size leaves zeros behind it.
        memcpy(b.data(), &h, size < sizeof h ? size : sizeof h);
        return b;
    };
    return {
        {"empty", {}},
        {"one byte", {0xBA}},
        {"fifteen bytes", hello(SOCKET_HELLO_MAGIC, SOCKET_HELLO_VERSION, 7, 15)},
        {"wrong magic", hello(0xABCDDCBB, SOCKET_HELLO_VERSION, 7, 16)},
        {"magic byte-swapped", hello(0xBADCCDAB, SOCKET_HELLO_VERSION, 7, 16)},
        {"version 0", hello(SOCKET_HELLO_MAGIC, 0, 7, 16)},
        {"version 2", hello(SOCKET_HELLO_MAGIC, 2, 7, 16)},
        {"version all ones", hello(SOCKET_HELLO_MAGIC, 0xFFFFFFFFu, 7, 16)},
        {"random", RandomBytes(16)},
    };
}

// ---------------------------------------------------------------- attacks

// What one attack found: ok when the server behaved as it must.
using Attack = bool (*)(uint16_t port, CSocketServer& server, int pipeWrite);

bool AttackRandomBytes(uint16_t port, CSocketServer&, int) {
    // At least a header's worth: the tag is judged once the whole header is in.
    RawPeer p(port);
    auto junk = RandomBytes(Uniform(sizeof(tagSOCKETPACKAGEHEADER), 8192));
    uint32_t tag = WrongTag();
    memcpy(junk.data(), &tag, sizeof tag);
    // The server may drop the connection while junk is still being sent, so a failed send counts
    // as dropped. Otherwise the close must come within the time limit.
    return p.Send(junk.data(), junk.size()) ? p.WaitClosedByServer(kServerReaction) : true;
}

bool AttackTruncatedHeader(uint16_t port, CSocketServer&, int) {
    RawPeer p(port);
    tagSOCKETPACKAGEHEADER h{SOCKET_PACKAGE_TAG, 0, SOCKET_TARGET_SERVER, 100};
    // At most one byte short of a header, so the server is left waiting for the rest when the peer
    // goes.
    p.Send(&h, Uniform(1, sizeof h - 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(0, 300)));
    return true;  // the peer leaves mid-header; the server must simply let it go
}

bool AttackHugeLength(uint16_t port, CSocketServer&, int) {
    // The largest value, one that is negative as a signed 32-bit number, and the first length over
    // the limit.
    static const uint32_t lengths[] = {0xFFFFFFFFu, 0x80000000u, GetSocketMaxPackageLength() + 1};
    RawPeer p(port);
    const int64_t targets[] = {SOCKET_TARGET_SERVER, SOCKET_TARGET_ALL, SOCKET_TARGET_OTHERS, SOCKET_TARGET_HELLO};
    // The length must be refused whatever the target is, so the target is drawn independently of
    // it.
    if (!p.SendHeader(SOCKET_PACKAGE_TAG, targets[Uniform(0, 3)], lengths[Uniform(0, 2)])) return true;
    auto some = RandomBytes(Uniform(0, 4096));
    // The result is ignored because the server may already have closed on the header; the wait
    // below is the real check.
    p.Send(some.data(), some.size());
    return p.WaitClosedByServer(kServerReaction);
}

bool AttackStalledBody(uint16_t port, CSocketServer&, int) {
    // The largest length allowed, then a trickle and a hang-up: the body must not cost
    // more memory than what arrived.
    RawPeer p(port);
    if (!p.SendHeader(SOCKET_PACKAGE_TAG, SOCKET_TARGET_SERVER, GetSocketMaxPackageLength())) return true;
    auto some = RandomBytes(Uniform(1, 4096));
    p.Send(some.data(), some.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(0, 500)));
    // Nothing is judged here. Memory taken for announced but missing bytes would show in the
    // resident size compared at the end of the run.
    return true;
}

bool AttackWrongTag(uint16_t port, CSocketServer&, int) {
    RawPeer p(port);
    // Announces up to 64 bytes but sends none, so the server has to act on the header alone.
    if (!p.SendHeader(WrongTag(), SOCKET_TARGET_SERVER, static_cast<uint32_t>(Uniform(0, 64)))) return true;
    return p.WaitClosedByServer(kServerReaction);
}

bool AttackBadHello(uint16_t port, CSocketServer& server, int) {
    // Built once and shared by all threads, so the random hello keeps the same bytes for the whole
    // run.
    static const std::vector<BadHello> hellos = BadHellos();
    const BadHello& h = hellos[Uniform(0, hellos.size() - 1)];
    RawPeer p(port);
    for (uint64_t i = 0, n = Uniform(1, 5); i < n; ++i) {
        // A bad hello must not cost the peer its connection, so a failed send is a failure here,
        // unlike in the attacks that expect to be dropped.
        if (!p.SendPackage(SOCKET_TARGET_HELLO, h.body.data(), static_cast<uint32_t>(h.body.size()))) return false;
    }
    // The echo comes first so that the hellos have been handled, and the peer is still connected
    // when its entry is looked up.
    return RawEcho(p, 7) && RecordedPeerSocket(server, p.LocalPort()) == NORB_INVALID_SOCKET;
}

bool AttackNowhere(uint16_t port, CSocketServer& server, int pipeWrite) {
    // Targets that name no client: standard streams, the listening socket, a pipe, noise.
    const int64_t targets[] = {
        0, 1, 2, static_cast<int64_t>(server.GetServerFd()), pipeWrite, static_cast<int64_t>(Rng()()), -5, INT64_MIN};
    RawPeer p(port);
    auto body = RandomBytes(Uniform(1, 512));
    if (!p.SendPackage(targets[Uniform(0, 7)], body.data(), static_cast<uint32_t>(body.size()))) return false;
    return RawEcho(p, 8);
}

bool AttackNeverReads(uint16_t port, CSocketServer&, int) {
    // Asks for echoes and never reads them: the server's sends to it fail at last and
    // it drops the peer, without stalling anyone else.
    RawPeer p(port);
    int flags = fcntl(p.Fd(), F_GETFL);
    // A blocking send would hang once the buffers are full and overrun the two seconds.
    fcntl(p.Fd(), F_SETFL, flags | O_NONBLOCK);
    auto body = MakeStamped(Rng(), 9, 0, SOCKET_TARGET_SERVER, 1, 32768);
    tagSOCKETPACKAGEHEADER h{SOCKET_PACKAGE_TAG, 0, SOCKET_TARGET_SERVER, static_cast<uint32_t>(body.size())};
    std::vector<uint8_t> package(sizeof h + body.size());
    memcpy(package.data(), &h, sizeof h);
    memcpy(package.data() + sizeof h, body.data(), body.size());
    Deadline d(2);
    size_t at = 0;
    while (!d.Passed()) {
        // Without MSG_NOSIGNAL, a send after the server has dropped the peer would raise SIGPIPE
        // and end the test process.
        ssize_t n = send(p.Fd(), package.data() + at, package.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            // A send may stop anywhere, so the next one goes on from there and wraps at the end:
            // with a package of 100 bytes, 10 more at offset 90 lead back to 0. The stream stays a
            // row of well-formed packages.
            at = (at + static_cast<size_t>(n)) % package.size();
        } else if (errno == EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            break;  // the server has dropped it
        }
    }
    // The harm would fall on others, so it is looked for in the polite clients' round trips and
    // the final client count.
    return true;
}

bool AttackSilent(uint16_t port, CSocketServer&, int) {
    RawPeer p(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(100, 800)));
    return true;
}

struct AttackKind {
    const char* name;
    Attack run;
};
// A new attack needs just a line here: the counters, the random choice and the report take their
// size from this table.
const AttackKind kAttacks[] = {
    {"random_bytes", AttackRandomBytes},
    {"truncated_header", AttackTruncatedHeader},
    {"huge_length", AttackHugeLength},
    {"stalled_body", AttackStalledBody},
    {"wrong_tag", AttackWrongTag},
    {"bad_hello", AttackBadHello},
    {"nowhere_target", AttackNowhere},
    {"never_reads", AttackNeverReads},
    {"silent", AttackSilent},
};
constexpr size_t kAttackCount = sizeof kAttacks / sizeof kAttacks[0];

// ---------------------------------------------------------------- tests

TEST(HostilePeers, WrongHellosLeaveThePeerSocketUnset) {
    Echo echo;
    CTCPSocketServer server;
    const uint16_t port = StartServer(server, echo);
    ASSERT_NE(port, 0);
    for (const BadHello& h : BadHellos()) {
        RawPeer p(port);
        ASSERT_TRUE(p.Connected());
        ASSERT_TRUE(p.SendPackage(SOCKET_TARGET_HELLO, h.body.data(), static_cast<uint32_t>(h.body.size()))) << h.name;
        ASSERT_TRUE(RawEcho(p, 1)) << h.name;
        EXPECT_EQ(RecordedPeerSocket(server, p.LocalPort()), NORB_INVALID_SOCKET) << h.name;
    }
    // The good one, longer than needed, is taken.
    RawPeer p(port);
    tagSOCKETHELLO good{SOCKET_HELLO_MAGIC, SOCKET_HELLO_VERSION, 4242};
    // The hello fills the first bytes and the rest are zeros, so extra length must not spoil it.
    std::vector<uint8_t> body(1000);
    memcpy(body.data(), &good, sizeof good);
    ASSERT_TRUE(p.SendPackage(SOCKET_TARGET_HELLO, body.data(), static_cast<uint32_t>(body.size())));
    ASSERT_TRUE(RawEcho(p, 1));
    EXPECT_EQ(RecordedPeerSocket(server, p.LocalPort()), 4242u);
}

TEST(HostilePeers, ServerStaysUpAndServesTheWellBehaved) {
    // Declared before the server, so the listener outlives it.
    Echo echo;
    CTCPSocketServer server;
    const uint16_t port = StartServer(server, echo);
    ASSERT_NE(port, 0);
    int pipeFds[2];
    // Non-blocking, so that the read at the end returns at once when the pipe is empty, as it
    // should be.
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);

    const int wellBehaved = Peers(8, 3);
    const int attackers = kSanitized ? 3 : 8;
    const double seconds = Seconds(20);

    std::vector<std::unique_ptr<Echoer>> echoers;
    std::vector<std::unique_ptr<CTCPSocketClient>> clients;
    for (int i = 0; i < wellBehaved; ++i) {
        // Ids from 100 up stay clear of the 7, 8 and 9 used by raw peers, so a misdirected echo is
        // recognised.
        echoers.push_back(std::make_unique<Echoer>(static_cast<uint32_t>(100 + i)));
        clients.push_back(std::make_unique<CTCPSocketClient>());
        ASSERT_EQ(clients.back()->Create(kHost, port, 0, 1, echoers.back().get(), 0, "polite"), 1);
    }
    // A client's Create may return before the server has registered it. The descriptor count below
    // is the baseline for the end, so the server's side of each connection has to be in it.
    ASSERT_TRUE(WaitFor([&] { return server.GetClientCount() == wellBehaved; }, 30));
    const int fdsServing = OpenDescriptors();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> operations{0};
    const uint64_t cap = OperationCap(1000000);
    std::atomic<uint64_t> roundTrips{0}, roundTripsLost{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < wellBehaved; ++i) {
        threads.emplace_back([&, i] {
            // The cap is shared with the hostile threads, so it limits both kinds of work
            // together.
            for (uint64_t sequence = 1; !stop.load() && operations++ < cap; ++sequence) {
                if (echoers[i]->RoundTrip(*clients[i], sequence, 30)) {
                    roundTrips++;
                } else {
                    roundTripsLost++;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(0, 5)));
            }
        });
    }

    std::atomic<uint64_t> attackRuns[kAttackCount] = {};
    std::atomic<uint64_t> attackFailures[kAttackCount] = {};
    std::atomic<long> rssWarm{0};
    Deadline end(seconds);
    // The memory baseline is taken after a quarter of the time, when buffers and allocator have
    // settled; with 20 seconds that is after 5.
    Deadline warm(seconds / 4);
    for (int a = 0; a < attackers; ++a) {
        threads.emplace_back([&] {
            while (!end.Passed() && operations++ < cap) {
                size_t k = Uniform(0, kAttackCount - 1);
                attackRuns[k]++;
                if (!kAttacks[k].run(port, server, pipeFds[1])) attackFailures[k]++;
                // Two threads may both find 0 and store; either value serves as the baseline.
                if (warm.Passed() && rssWarm.load() == 0) rssWarm.store(RssKiB());
            }
        });
    }
    while (!end.Passed()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stops the polite clients. The hostile threads watch the deadline themselves and finish the
    // attack they are in, so the joins can take some seconds longer.
    stop.store(true);
    for (auto& t : threads) t.join();

    EXPECT_EQ(server.IsCreated(), 1);
    // Without this, a run with no round trip at all would pass the check for lost ones.
    EXPECT_GT(roundTrips.load(), 0u);
    EXPECT_EQ(roundTripsLost.load(), 0u);
    for (auto& e : echoers) EXPECT_EQ(e->Unexpected(), 0u);
    std::string perAttack;
    uint64_t attacks = 0, failures = roundTripsLost.load();
    for (size_t k = 0; k < kAttackCount; ++k) {
        EXPECT_EQ(attackFailures[k].load(), 0u) << kAttacks[k].name;
        attacks += attackRuns[k];
        failures += attackFailures[k];
        perAttack += std::string(" ") + kAttacks[k].name + "=" + std::to_string(attackRuns[k].load());
    }
    char scratch[64];
    // An empty non-blocking pipe gives -1; a single byte written to it by the server would give a
    // positive count.
    EXPECT_EQ(read(pipeFds[0], scratch, sizeof scratch), -1) << "a package reached a descriptor that is no client";
    // Bad peers are dropped with some delay, so the count is awaited. The polite clients are still
    // connected and must be the ones left.
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == wellBehaved; }, 30)) << server.GetClientCount();
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == fdsServing; }, 30))
        << OpenDescriptors() << " descriptors, " << fdsServing << " before the attacks";
    const long rssEnd = RssKiB();
    // The baseline is still 0 when the operation cap ended the attacks before the quarter mark;
    // then there is nothing to compare with.
    if (RssBounded() && rssWarm.load() != 0) {
        EXPECT_LT(rssEnd, rssWarm.load() + kRssGrowthKiB) << "resident KiB grew from " << rssWarm.load();
    }
    // Closed after the counts above, which expect these connections to be open.
    for (auto& c : clients) c->Close();
    close(pipeFds[0]);
    close(pipeFds[1]);
    Report("hostile_peers", attacks + roundTrips.load(), failures,
           "attacks=" + std::to_string(attacks) + " round_trips=" + std::to_string(roundTrips.load()) +
               " echoed=" + std::to_string(echo.echoed.load()) + " junk=" + std::to_string(echo.junk.load()) +
               " rss_warm_kib=" + std::to_string(rssWarm.load()) + " rss_end_kib=" + std::to_string(rssEnd) +
               perAttack);
}

}  // namespace
