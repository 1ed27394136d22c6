// What one client can cost a server, and what running out of descriptors does to it:
// a client that asks for much and never reads, connects while no descriptor is left,
// and many half-sent packages at once. Each bound asserted here is the fault it guards.
#include <norb/net.h>
#include <norb/remotefile.h>

#include "tests/log_capture.h"
#include "tests/net/tls_fixture.h"
#include "platform/text_convert.h"
#include "tests/stress/raw_peer.h"
#include "tests/stress/stress_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <vector>

using namespace stress;

namespace {

constexpr uint32_t kBigFile = 16u * 1024 * 1024;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

tagSOCKETFILEHEADER FileHeader(uint32_t type, uint32_t requestId) {
    return tagSOCKETFILEHEADER{SOCKET_FILE_VERSION, requestId, type, 0};
}

void CopyPath(const std::string& path, wchar16* units, size_t count) {
    const norb::detail::wstring16 wide = norb::detail::NarrowToWide(path.c_str());
    const size_t n = std::min(wide.size(), count - 1);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), units);
    units[n] = 0;
}

// A served folder holding one file of kBigFile bytes.
struct BigFileFolder {
    TempFolder folder;
    std::string path = folder.Path() + "/big.bin";
    BigFileFolder() {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(1024 * 1024);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (uint32_t i = 0; i < kBigFile / block.size(); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
};

// Bytes that arrived on the socket and were not read.
int Unread(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Opens the file on a raw connection and asks for all of it in one read, which it
// never takes; false when the server did not answer the open or did not start
// sending the read's answer.
bool AskAndNeverRead(RawPeer& peer, const std::string& path) {
    tagSOCKETFILEREQOPEN open{};
    open.header = FileHeader(SOCKET_FILE_REQ_OPEN, 1);
    CopyPath(path, open.path, SOCKET_FILE_PATH_UNITS);
    CopyPath("rb", open.mode, SOCKET_FILE_MODE_UNITS);
    std::vector<uint8_t> answer;
    tagSOCKETFILERESOPEN opened{};
    if (!peer.SendPackage(SOCKET_TARGET_SERVER, &open, sizeof open) || !peer.ReadPackage(&answer, 30) ||
        answer.size() != sizeof opened) {
        return false;
    }
    memcpy(&opened, answer.data(), sizeof opened);
    tagSOCKETFILEREQREAD read{FileHeader(SOCKET_FILE_REQ_READ, 2), opened.handle, 0, kBigFile};
    return opened.handle != 0 && peer.SendPackage(SOCKET_TARGET_SERVER, &read, sizeof read) &&
           WaitFor([&] { return Unread(peer.Fd()) > 0; }, 30);
}

TEST(ServerBounds, AClientThatNeverReadsCostsOnlyItself) {
    BigFileFolder files;
    CSocketFileServer server;
    ASSERT_EQ(server.Create(0, "bounds"), 1);
    const uint16_t port = server.GetServerPort();
    RawPeer stalled(port);
    ASSERT_TRUE(AskAndNeverRead(stalled, files.path));

    CSocketFileClient good;
    ASSERT_EQ(good.Create("127.0.0.1", port, "good"), 1);
    ASSERT_NE(good.OpenFile(norb::detail::NarrowToWide(files.path.c_str()).c_str(), W16("rb")), 0);
    std::vector<uint8_t> buffer(4096);
    double slowest = 0;
    for (uint64_t i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(good.ReadFile(i * 4096, buffer.data(), 4096, 30000), 4096u) << i;
        slowest = std::max(slowest, SecondsSince(start));
    }
    // Blocking sends to the stalled client held every request for a minute.
    EXPECT_LT(slowest, 2.0);
    good.Close();

    const auto start = Clock::now();
    server.Close();
    const double closing = SecondsSince(start);
    EXPECT_LT(closing, 2.0);
    Report("stalled_reader", 20, 0,
           "slowest_answer_ms=" + std::to_string(static_cast<int>(slowest * 1000)) +
               " close_ms=" + std::to_string(static_cast<int>(closing * 1000)));
}

TEST(ServerBounds, AStalledReaderIsDroppedOnceItsOutputStaysAboveTheLimit) {
    BigFileFolder files;
    CSocketFileServer server;
    server.SetClientOutputLimit(1024 * 1024, 500);
    ASSERT_EQ(server.Create(0, "bounds"), 1);
    LogCapture log;
    RawPeer stalled(server.GetServerPort());
    ASSERT_TRUE(AskAndNeverRead(stalled, files.path));
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == 0; }, 15));
    EXPECT_EQ(log.CountContaining("dropped: "), 1u);
}

// Counts what clients address to the server.
struct Counter : IServerSocketListener {
    std::atomic<int> accepted{0};
    std::atomic<uint64_t> received{0};
    int32_t OnServerAcceptClient(uint64_t, tagCLIENTSOCKETINFO*) override {
        ++accepted;
        return 1;
    }
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO*, const uint8_t*, int32_t length) override {
        received += static_cast<uint64_t>(length);
        return 1;
    }
};

// In clear and over TLS, whose handshakes then start for the clients that waited.
class AcceptAfterDescriptors : public ::testing::TestWithParam<int32_t> {};

TEST_P(AcceptAfterDescriptors, AcceptGoesOnAfterDescriptorsRanOut) {
    const bool tls = GetParam() == SOCKET_TLS_ON;
    tls_test::Certificate certificate;
    Counter counter;
    CTCPSocketServer server;
    server.SetTlsMode(GetParam());
    if (tls) {
        ASSERT_EQ(server.SetTlsCertificateFiles(certificate.cert.c_str(), certificate.key.c_str()), 1);
    }
    ASSERT_EQ(server.Create(0, 0, 1, &counter, 0, "fds"), 1);
    const uint16_t port = server.GetServerPort();
    // Served before descriptors run out, so that nothing in the callback's path (the
    // sanitizers' type checks among it) has to open anything for the first time later.
    RawPeer early(port);
    ASSERT_TRUE(WaitFor([&] { return counter.accepted.load() == 1; }, 10));
    LogCapture log;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    // One descriptor for the client; none is left for the server to accept it with.
    close(fillers.back());
    fillers.pop_back();
    auto first = std::make_unique<RawPeer>(port);
    const bool connected = first->Connected();
    const bool failed = WaitFor([&] { return log.CountContaining("Accept failed, error=") > 0; }, 10);
    // The limit first: the server then finds plenty of descriptors at once, not one
    // filler at a time.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int fd : fillers) close(fd);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(failed);

    EXPECT_TRUE(WaitFor([&] { return counter.accepted.load() == 2; }, 10));
    RawPeer second(port);
    ASSERT_TRUE(second.Connected());
    EXPECT_TRUE(WaitFor([&] { return counter.accepted.load() == 3; }, 10));
    EXPECT_EQ(server.GetClientCount(), 3);
    // One line for the burst of failed accepts, one when accepting works again.
    EXPECT_EQ(log.CountContaining("Accept failed, error="), 1u);
    EXPECT_EQ(log.CountContaining("Accept works again after "), 1u);
    EXPECT_EQ(log.CountContaining("exit accept thread"), 0u);
    if (!tls) return;
    tls_test::PinnedClient client(certificate.fingerprint, port);
    ASSERT_EQ(client.client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "after", 5), 1);
    EXPECT_TRUE(WaitFor([&] { return counter.received.load() == 5; }, 10));
}

INSTANTIATE_TEST_SUITE_P(ServerBounds, AcceptAfterDescriptors, ::testing::Values(SOCKET_TLS_OFF, SOCKET_TLS_ON));

TEST(ServerBounds, HalfSentPackagesStayWithinTheReceiveBudget) {
    constexpr uint64_t kBudget = 256ull * 1024 * 1024;  // the default
    Counter counter;
    CTCPSocketServer server;
    ASSERT_EQ(server.Create(0, 0, 1, &counter, 0, "budget"), 1);
    const uint16_t port = server.GetServerPort();
    const uint32_t length = GetSocketMaxPackageLength();
    const int attackers = kSanitized ? 6 : 10;
    const long rssBefore = RssKiB();

    // Each sends all of its largest package but the last byte, then waits.
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    const auto start = Clock::now();
    for (int i = 0; i < attackers; ++i) peers.push_back(std::make_unique<RawPeer>(port));
    for (int i = 0; i < attackers; ++i) {
        senders.emplace_back([&, i] {
            RawPeer& p = *peers[i];
            std::vector<uint8_t> block(1024 * 1024, static_cast<uint8_t>(i));
            bool ok = p.SendHeader(SOCKET_PACKAGE_TAG, SOCKET_TARGET_SERVER, length);
            for (uint32_t sent = 0; ok && sent < length - 1;) {
                const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(block.size()), length - 1 - sent);
                ok = p.Send(block.data(), n);
                sent += n;
            }
            if (!ok) ++refused;
        });
    }
    for (auto& t : senders) t.join();
    const int held = static_cast<int>(kBudget / length);
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() <= held; }, 30)) << server.GetClientCount();
    const long rssHeld = RssKiB();
    if (RssBounded()) {
        EXPECT_LT(rssHeld - rssBefore, static_cast<long>(kBudget / 1024) + kRssGrowthKiB)
            << "resident KiB grew from " << rssBefore << " to " << rssHeld;
    }
    EXPECT_GE(refused.load() + (attackers - server.GetClientCount()), attackers - held);

    // Once they are gone, their part of the budget is free again.
    peers.clear();
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == 0; }, 30));
    RawPeer good(port);
    std::vector<uint8_t> body(length / 2, 0x42);
    ASSERT_TRUE(good.SendPackage(SOCKET_TARGET_SERVER, body.data(), static_cast<uint32_t>(body.size())));
    EXPECT_TRUE(WaitFor([&] { return counter.received.load() == body.size(); }, 30));
    Report("half_packages", static_cast<uint64_t>(attackers), 0,
           "attackers=" + std::to_string(attackers) + " rss_before_kib=" + std::to_string(rssBefore) +
               " rss_held_kib=" + std::to_string(rssHeld) + " seconds=" + std::to_string(SecondsSince(start)));
}

}  // namespace
