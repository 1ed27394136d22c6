// The remote file service under faults and bad input: a server process killed by
// SIGKILL at a random block of a download or an upload, then a retry; pulls of a name
// that pushes keep replacing, and replacements whose connection is cut at a random
// request; raw peers that
// send every request truncated by one byte, reads and writes announcing 4 GiB, while
// a well-behaved client keeps reading and checking a file; a server whose every folder
// lists ".", ".." and "a" again.
#include <norb/remotefile.h>

#include "tests/net/remotefile_child_server.h"
#include "tests/net/remotefile_fixture.h"
#include "tests/stress/raw_peer.h"
#include "tests/stress/stress_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#ifndef NORB_TEST_RF_PEER
#error "NORB_TEST_RF_PEER names the Python peer script"
#endif

using namespace stress;
namespace fs = std::filesystem;
using norb::detail::wstring16;
using rftest::CountEntries;
using rftest::ReadFile;
using rftest::W;
using rftest::WriteFile;

namespace {

constexpr uint64_t kBlock = 524288;  // what one copy step moves

std::string RandomText(size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(Rng()());
    return s;
}

// Kills the server once the copy has moved the given number of blocks.
struct KillAfter : INetFileCopyProgressListener {
    uint64_t blocks;
    ChildServer* server;
    uint64_t seen = 0;
    int32_t OnNetFileCopyProgress(uint64_t, uint64_t, uint64_t, double, uint64_t*) override {
        if (++seen == blocks) server->Kill();
        return 1;
    }
};

int32_t Copy(bool download, CSocketFileClient& client, const std::string& from, const std::string& to,
             INetFileCopyProgressListener* listener) {
    return download ? SocketFileCopyFromServer(&client, W(from).c_str(), W(to).c_str(), 60000, listener, 0)
                    : SocketFileCopyToServer(&client, W(from).c_str(), W(to).c_str(), 60000, listener, 0);
}

TEST(RemoteFileFaults, ServerKilledMidTransferThenRetry) {
    TempFolder dir;
    const uint64_t blocks = kSanitized ? 8 : 16;
    const std::string source = RandomText(blocks * kBlock - 1000);
    WriteFile(dir / "source", source);
    const double seconds = Seconds(15);
    const uint64_t cap = OperationCap(400);
    Deadline end(seconds);
    uint64_t runs = 0, killed = 0, completedAnyway = 0, failures = 0;

    for (uint64_t i = 0; !end.Passed() && i < cap; ++i) {
        const bool download = i % 2 == 0;
        SCOPED_TRACE(download ? "download" : "upload");
        const std::string target = dir / ("copy" + std::to_string(i));
        {
            ChildServer victim;
            ASSERT_GT(victim.port, 0);
            CSocketFileClient client;
            ASSERT_EQ(client.Create("127.0.0.1", victim.port, "victim"), 1);
            KillAfter kill;
            kill.blocks = Uniform(1, blocks - 1);
            kill.server = &victim;
            int32_t result = Copy(download, client, dir / "source", target, &kill);
            ++runs;
            if (result) {
                // Every block was already on its way when the server died.
                ++completedAnyway;
                if (ReadFile(target) != source) ++failures;
                EXPECT_EQ(ReadFile(target), source) << "a copy reported success with a wrong file";
                fs::remove(target);
            } else {
                ++killed;
                if (fs::exists(target)) ++failures;
                EXPECT_FALSE(fs::exists(target)) << "a failed copy left its destination";
            }
        }
        // The retry against a fresh server completes with the same bytes.
        ChildServer fresh;
        ASSERT_GT(fresh.port, 0);
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", fresh.port, "retry"), 1);
        ASSERT_EQ(Copy(download, client, dir / "source", target, nullptr), 1);
        if (ReadFile(target) != source) ++failures;
        EXPECT_EQ(ReadFile(target), source);
        fs::remove(target);
    }
    // A download removes its temporary file; a killed upload's stays with the dead server.
    EXPECT_LE(CountEntries(dir.Path(), "FileCopy_"), static_cast<int>(runs / 2 + 1));
    EXPECT_GT(killed, 0u);
    Report("remotefile_faults", runs * 2, failures,
           "killed=" + std::to_string(killed) + " completed_before_kill=" + std::to_string(completedAnyway));
}

// ---------------------------------------------------------------- replacing a file

// The Python peer's folder server (flags as its usage says), killed at the end.
struct FolderPeer {
    FILE* out = nullptr;
    unsigned port = 0;
    int pid = 0;
    FolderPeer(const std::string& folder, const std::string& flags) {
        out = popen(("exec python3 " NORB_TEST_RF_PEER " folder '" + folder + "' " + flags).c_str(), "r");
        if (out && fscanf(out, "%u %d", &port, &pid) != 2) port = 0;
    }
    ~FolderPeer() {
        if (pid > 0) kill(pid, SIGKILL);
        if (out) pclose(out);
    }
};

tagNETCOPYOPTIONS Overwrite() {
    tagNETCOPYOPTIONS options{};
    options.overwrite = 1;
    return options;
}

// One client pushes two contents in turn over one name of a server with the one-step
// replace while another pulls that name over its local copy: every pull finds the file
// whole, and the local copy is under its name at every moment.
TEST(RemoteFileFaults, PullsBesidePushesOfTheSameNameAlwaysFindIt) {
    TempFolder dir;
    const std::string served = dir / "served", pulled = dir / "pulled.bin";
    fs::create_directories(served);
    const std::string a = RandomText(70000), b = RandomText(90000);
    WriteFile(served + "/shared.bin", a);
    WriteFile(dir / "a.bin", a);
    WriteFile(dir / "b.bin", b);
    WriteFile(pulled, a);
    FolderPeer peer(served, "replace");
    ASSERT_GT(peer.port, 0u);
    const tagNETCOPYOPTIONS options = Overwrite();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pushes{0}, pushFailures{0}, missing{0};
    std::thread pusher([&] {
        CSocketFileClient client;
        if (client.Create("127.0.0.1", static_cast<uint16_t>(peer.port), "pusher") != 1) ++pushFailures;
        for (uint64_t i = 0; !stop.load() && client.IsConnect(); ++i, ++pushes) {
            const std::string source = dir / (i % 2 ? "a.bin" : "b.bin");
            if (SocketFileCopyToServerChecked(&client, W(source).c_str(), W16("shared.bin"), &options, nullptr, 0) !=
                NET_COPY_DONE) {
                ++pushFailures;
            }
        }
    });
    std::thread watcher([&] {
        while (!stop.load()) missing += fs::exists(pulled) ? 0 : 1;
    });
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(peer.port), "puller"), 1);
    Deadline end(Seconds(5));
    const uint64_t cap = OperationCap(300);
    uint64_t pulls = 0, pullFailures = 0;
    for (; !end.Passed() && pulls < cap; ++pulls) {
        const int32_t result =
            SocketFileCopyFromServerChecked(&client, W16("shared.bin"), W(pulled).c_str(), &options, nullptr, 0);
        const std::string got = ReadFile(pulled);
        if (result != NET_COPY_DONE || (got != a && got != b)) ++pullFailures;
    }
    stop.store(true);
    pusher.join();
    watcher.join();
    EXPECT_EQ(pullFailures, 0u) << "of " << pulls << " pulls";
    EXPECT_EQ(missing.load(), 0u) << "times the pulled name was missing";
    EXPECT_EQ(pushFailures.load(), 0u);
    EXPECT_GT(pushes.load(), 0u);
    Report("remotefile_replace_beside_pulls", pulls + pushes.load(),
           pullFailures + missing.load() + pushFailures.load(),
           "pulls=" + std::to_string(pulls) + " pushes=" + std::to_string(pushes.load()));
}

// A process that downloads over one local file again and again, killed at a random moment
// (at its rename too, now and then): the name always holds the old file or the new one.
TEST(RemoteFileFaults, PullKilledAnywhereLeavesTheName) {
    TempFolder dir;
    const std::string before = RandomText(3000), after = RandomText(5000);
    WriteFile(dir / "source", after);
    const std::string target = dir / "target";
    ChildServer server;
    ASSERT_GT(server.port, 0);
    Deadline end(Seconds(10));
    const uint64_t cap = OperationCap(100);
    uint64_t rounds = 0, broken = 0;
    for (; !end.Passed() && rounds < cap; ++rounds) {
        WriteFile(target, before);
        const std::string command =
            HelperCommand("replace " + std::to_string(server.port) + " '" + (dir / "source") + "' '" + target + "'");
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        int pid = 0;
        ASSERT_EQ(fscanf(out, "%d", &pid), 1);
        HQ_Sleep(static_cast<uint32_t>(Uniform(0, 40)));
        kill(pid, SIGKILL);
        pclose(out);
        const std::string named = fs::exists(target) ? ReadFile(target) : std::string("(missing)");
        if (named != before && named != after) ++broken;
        EXPECT_TRUE(named == before || named == after) << "round " << rounds << ": " << named.size() << " bytes";
    }
    Report("remotefile_pull_killed", rounds, broken);
}

// Uploads over an existing file whose connection is cut right after the answer to a random
// request: the old bytes are never lost, and on a server with the one-step replace the
// name holds the old file or the new one.
TEST(RemoteFileFaults, CutDuringReplaceNeverLosesTheFile) {
    TempFolder dir;
    const std::string before = RandomText(40000), after = RandomText(60000);
    WriteFile(dir / "new.bin", after);
    const uint32_t codes[] = {SOCKET_FILE_REQ_OPEN,     SOCKET_FILE_REQ_CLOSE,   SOCKET_FILE_REQ_DELETE,
                              SOCKET_FILE_REQ_RENAME,   SOCKET_FILE_REQ_GETSIZE, SOCKET_FILE_REQ_WRITE,
                              SOCKET_FILE_REQ_FEATURES, SOCKET_FILE_REQ_REPLACE};
    Deadline end(Seconds(10));
    const uint64_t cap = OperationCap(60);
    uint64_t rounds = 0, lost = 0, emptyName = 0, extensionEmpty = 0;
    for (; !end.Passed() && rounds < cap; ++rounds) {
        const bool extension = rounds % 2 == 0;
        const uint32_t code = codes[Uniform(0, sizeof codes / sizeof codes[0] - 1)];
        const uint64_t nth = Uniform(1, 3);
        SCOPED_TRACE("round " + std::to_string(rounds) + ": cut after request " + std::to_string(nth) + " of code " +
                     std::to_string(code) + (extension ? " with replace" : ""));
        const std::string served = dir / ("served" + std::to_string(rounds));
        fs::create_directories(served);
        WriteFile(served + "/dst.bin", before);
        {
            FolderPeer peer(served, std::string(extension ? "replace " : "") + "cut-after=" + std::to_string(code) +
                                        ":" + std::to_string(nth));
            ASSERT_GT(peer.port, 0u);
            CSocketFileClient client;
            ASSERT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(peer.port), "cut"), 1);
            const tagNETCOPYOPTIONS options = Overwrite();
            SocketFileCopyToServerChecked(&client, W(dir / "new.bin").c_str(), W16("dst.bin"), &options, nullptr, 0);
        }
        const std::string named = fs::exists(served + "/dst.bin") ? ReadFile(served + "/dst.bin") : std::string();
        bool oldKept = named == before;
        for (const auto& e : fs::directory_iterator(served)) oldKept = oldKept || ReadFile(e.path().string()) == before;
        if (!oldKept && named != after) ++lost;
        if (named != before && named != after) {
            ++emptyName;
            if (extension) ++extensionEmpty;
        }
    }
    EXPECT_EQ(lost, 0u) << "rounds that lost both files";
    EXPECT_EQ(extensionEmpty, 0u) << "rounds with the one-step replace that left the name empty";
    Report("remotefile_cut_replace", rounds, lost + extensionEmpty,
           "name_empty_without_replace=" + std::to_string(emptyName - extensionEmpty));
}

// ---------------------------------------------------------------- full disks and size limits

// Writes data in blocks of kBlock to a new file through the client; the sum of the counts
// the server answered.
uint64_t WriteInBlocks(CSocketFileClient& client, const std::string& path, const std::string& data, int32_t* closed) {
    if (!client.OpenFile(W(path).c_str(), W16("wb"))) return 0;
    uint64_t answered = 0;
    for (uint64_t at = 0; at < data.size(); at += kBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, data.size() - at));
        answered += client.WriteFile(at, reinterpret_cast<const uint8_t*>(data.data()) + at, n, 30000);
    }
    *closed = client.CloseFile();
    return answered;
}

// A file server in a mount namespace of its own, on a tmpfs of 2 MiB mounted at folder.
struct ServerOnSmallDisk {
    FILE* out = nullptr;
    uint16_t port = 0;
    int pid = 0;
    explicit ServerOnSmallDisk(const std::string& folder) {
        const std::string command = "exec unshare -m --propagation private sh -c 'mount -t tmpfs -o size=2m norb " +
                                    folder + " && exec " NORB_TEST_RF_HELPER " server' 2>/dev/null";
        out = popen(command.c_str(), "r");
        unsigned p = 0;
        if (out && fscanf(out, "%u %d", &p, &pid) == 2) port = static_cast<uint16_t>(p);
    }
    // What the server sees at path inside its folder.
    std::string Seen(const std::string& path) const { return "/proc/" + std::to_string(pid) + "/root" + path; }
    ~ServerOnSmallDisk() {
        if (pid > 0) kill(pid, SIGKILL);
        if (out) pclose(out);
    }
};

// A client of a server whose folder is a disk of 2 MiB.
class RemoteFileSmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServerOnSmallDisk>(dir.Path());
        if (server->port == 0) GTEST_SKIP() << "no tmpfs in a mount namespace of its own here (needs root)";
        ASSERT_EQ(client.Create("127.0.0.1", server->port, "smalldisk"), 1);
    }
    TempFolder dir;
    std::unique_ptr<ServerOnSmallDisk> server;
    CSocketFileClient client;
};

TEST_F(RemoteFileSmallDisk, WriteAnswersOnlyWhatLanded) {
    // Room for all but the last 1,000 bytes.
    const std::string data = RandomText(2 * 1024 * 1024 + 1000);
    const std::string target = dir / "pushed";
    int32_t closed = -1;
    const uint64_t answered = WriteInBlocks(client, target, data, &closed);
    std::error_code ec;
    const uint64_t landed = fs::file_size(server->Seen(target), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_LT(landed, data.size());
    EXPECT_EQ(answered, landed) << "a write answered bytes that never reached the file";
    EXPECT_EQ(ReadFile(server->Seen(target)), data.substr(0, landed));
    EXPECT_EQ(closed, 1);
}

// tmpfs takes offsets up to the largest a file can have, where other file systems refuse
// the seek already.
TEST_F(RemoteFileSmallDisk, WriteEndingPastTheLargestOffsetWritesNothing) {
    ASSERT_EQ(client.OpenFile(W(dir / "far").c_str(), W16("wb")), 1);
    const std::string data = RandomText(100);
    EXPECT_EQ(client.WriteFile(INT64_MAX - 9, reinterpret_cast<const uint8_t*>(data.data()), 100, 30000), 0u);
    EXPECT_EQ(client.CloseFile(), 1);
    EXPECT_EQ(fs::file_size(server->Seen(dir / "far")), 0u);
}

// The server's process may write no file past this size.
struct FileSizeLimit {
    rlimit saved{};
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST(RemoteFileFaults, WritePastTheFileSizeLimitFailsAndTheServerLives) {
    TempFolder dir;
    rftest::Served served;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", served.port, "fsize"), 1);
    const std::string data = RandomText(3 * kBlock);
    int32_t closed = -1;
    uint64_t answered = 0;
    {
        FileSizeLimit limit(kBlock + kBlock / 2);
        answered = WriteInBlocks(client, dir / "pushed", data, &closed);
    }
    EXPECT_EQ(answered, kBlock + kBlock / 2);
    EXPECT_EQ(fs::file_size(dir / "pushed"), answered);
    EXPECT_EQ(closed, 1);
    // Still serving.
    ASSERT_EQ(client.OpenFile(W(dir / "pushed").c_str(), W16("rb")), 1);
    EXPECT_EQ(client.GetFileSize(), answered);
}

// ---------------------------------------------------------------- bad records

// A request record of the given code at its full size (writes: with count bytes after it).
std::vector<uint8_t> Request(uint32_t code, uint32_t id, const std::string& path, uint64_t handle, uint32_t count) {
    static const std::map<uint32_t, size_t> sizes = {
        {SOCKET_FILE_REQ_FOLDERPATH, sizeof(tagSOCKETFILEREQFOLDERPATH)},
        {SOCKET_FILE_REQ_OPEN, sizeof(tagSOCKETFILEREQOPEN)},
        {SOCKET_FILE_REQ_CLOSE, sizeof(tagSOCKETFILEREQCLOSE)},
        {SOCKET_FILE_REQ_DELETE, sizeof(tagSOCKETFILEREQDELETE)},
        {SOCKET_FILE_REQ_RENAME, sizeof(tagSOCKETFILEREQRENAME)},
        {SOCKET_FILE_REQ_GETSIZE, sizeof(tagSOCKETFILEREQGETSIZE)},
        {SOCKET_FILE_REQ_READ, sizeof(tagSOCKETFILEREQREAD)},
        {SOCKET_FILE_REQ_WRITE, sizeof(tagSOCKETFILEREQWRITE)},
        {SOCKET_FILE_REQ_GETMD5, sizeof(tagSOCKETFILEREQGETMD5)},
        {SOCKET_FILE_REQ_GETFOLDERLIST, sizeof(tagSOCKETFILEREQGETFOLDERLIST)},
        {SOCKET_FILE_REQ_MKDIR, sizeof(tagSOCKETFILEREQMKDIR)},
        {SOCKET_FILE_REQ_RMDIR, sizeof(tagSOCKETFILEREQRMDIR)},
        {SOCKET_FILE_REQ_FEATURES, sizeof(tagSOCKETFILEFEATURES)},
        {SOCKET_FILE_REQ_REPLACE, sizeof(tagSOCKETFILEREQREPLACE)},
    };
    std::vector<uint8_t> r(sizes.at(code));
    tagSOCKETFILEHEADER h{SOCKET_FILE_VERSION, id, code, 0};
    memcpy(r.data(), &h, sizeof h);
    wstring16 w = W(path);
    auto putPath = [&](size_t at) { memcpy(r.data() + at, w.c_str(), std::min(w.size(), size_t(259)) * 2); };
    switch (code) {
    case SOCKET_FILE_REQ_OPEN: {
        putPath(sizeof h);
        const wchar16 mode[] = {'r', 'b', 0};
        memcpy(r.data() + sizeof h + SOCKET_FILE_PATH_UNITS * 2, mode, sizeof mode);
        break;
    }
    case SOCKET_FILE_REQ_CLOSE:
    case SOCKET_FILE_REQ_GETSIZE: memcpy(r.data() + sizeof h, &handle, sizeof handle); break;
    case SOCKET_FILE_REQ_READ:
    case SOCKET_FILE_REQ_WRITE: {
        tagSOCKETFILEREQREAD q{h, handle, 0, count};
        memcpy(r.data(), &q, sizeof q);
        break;
    }
    case SOCKET_FILE_REQ_FOLDERPATH:
    case SOCKET_FILE_REQ_FEATURES: break;
    case SOCKET_FILE_REQ_RENAME:
    case SOCKET_FILE_REQ_REPLACE:
        putPath(sizeof h);
        putPath(sizeof h + SOCKET_FILE_PATH_UNITS * 2);
        break;
    default: putPath(sizeof h); break;
    }
    return r;
}

constexpr uint32_t kRequestCodes[] = {
    SOCKET_FILE_REQ_FOLDERPATH, SOCKET_FILE_REQ_OPEN,          SOCKET_FILE_REQ_CLOSE, SOCKET_FILE_REQ_DELETE,
    SOCKET_FILE_REQ_RENAME,     SOCKET_FILE_REQ_GETSIZE,       SOCKET_FILE_REQ_READ,  SOCKET_FILE_REQ_WRITE,
    SOCKET_FILE_REQ_GETMD5,     SOCKET_FILE_REQ_GETFOLDERLIST, SOCKET_FILE_REQ_MKDIR, SOCKET_FILE_REQ_RMDIR,
    SOCKET_FILE_REQ_FEATURES,   SOCKET_FILE_REQ_REPLACE,
};

// Sends a request and reads packages until its answer comes; false if none does.
bool Ask(RawPeer& p, const std::vector<uint8_t>& request, std::vector<uint8_t>* answer, double seconds = 30) {
    if (!p.SendPackage(SOCKET_TARGET_SERVER, request.data(), static_cast<uint32_t>(request.size()))) return false;
    tagSOCKETFILEHEADER asked;
    memcpy(&asked, request.data(), sizeof asked);
    Deadline d(seconds);
    while (!d.Passed()) {
        if (!p.ReadPackage(answer, seconds)) return false;
        tagSOCKETFILEHEADER h;
        if (answer->size() < sizeof h) continue;
        memcpy(&h, answer->data(), sizeof h);
        if (h.requestId == asked.requestId && h.type == asked.type + 1) return true;
    }
    return false;
}

// Opens the file on a raw connection; its handle, 0 on failure.
uint64_t RawOpen(RawPeer& p, const std::string& path, uint32_t id) {
    std::vector<uint8_t> answer;
    if (!Ask(p, Request(SOCKET_FILE_REQ_OPEN, id, path, 0, 0), &answer) ||
        answer.size() < sizeof(tagSOCKETFILERESOPEN)) {
        return 0;
    }
    tagSOCKETFILERESOPEN res;
    memcpy(&res, answer.data(), sizeof res);
    return res.handle;
}

TEST(RemoteFileHostile, TruncatedRecordsAndHugeCountsWhileServing) {
    TempFolder dir;
    const std::string content = RandomText(4 * 1024 * 1024);
    WriteFile(dir / "data", content);
    CSocketFileServer server;
    ASSERT_EQ(server.SetRootFolder(W(dir.Path()).c_str()), 1);
    ASSERT_EQ(server.Create(0, "rfstress"), 1);
    const uint16_t port = LocalPort(server.GetServerFd());
    ASSERT_NE(port, 0);

    const double seconds = Seconds(15);
    const uint64_t cap = OperationCap(100000);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0}, readFailures{0}, attacks{0}, attackFailures{0};
    std::atomic<long> rssWarm{0};

    // The well-behaved client reads random pieces and checks them.
    std::thread polite([&] {
        CSocketFileClient client;
        if (!client.Create("127.0.0.1", port, "polite") || !client.OpenFile(W(dir / "data").c_str(), W16("rb"))) {
            readFailures++;
            return;
        }
        std::vector<uint8_t> buffer(256 * 1024);
        while (!stop.load() && reads.load() < cap) {
            uint64_t offset = Uniform(0, content.size() - 1);
            uint32_t count = static_cast<uint32_t>(Uniform(1, buffer.size()));
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count, content.size() - offset));
            uint32_t got = client.ReadFile(offset, buffer.data(), count, 30000);
            if (got != want || memcmp(buffer.data(), content.data() + offset, want) != 0) readFailures++;
            reads++;
        }
        client.CloseFile();
    });

    // Attackers: every request code cut by one byte, then reads and writes that announce 4 GiB.
    const int attackers = kSanitized ? 2 : 4;
    Deadline end(seconds), warm(seconds / 4);
    std::vector<std::thread> threads;
    for (int a = 0; a < attackers; ++a) {
        threads.emplace_back([&, a] {
            uint32_t id = 1000u * static_cast<uint32_t>(a + 1);
            while (!end.Passed() && attacks.load() < cap) {
                RawPeer p(port);
                const char* failed = nullptr;  // the step that went wrong
                uint64_t handle = RawOpen(p, dir / "data", ++id);
                if (!handle) failed = "open";
                for (uint32_t code : kRequestCodes) {
                    auto r = Request(code, ++id, dir / "scratch", handle, 16);
                    r.pop_back();
                    if (!failed && !p.SendPackage(SOCKET_TARGET_SERVER, r.data(), static_cast<uint32_t>(r.size()))) {
                        failed = "truncated record";
                    }
                }
                std::vector<uint8_t> answer;
                // A read of 4 GiB gets at most the server's read maximum, and the file's size here.
                if (!failed && !Ask(p, Request(SOCKET_FILE_REQ_READ, ++id, "", handle, 0xFFFFFFFFu), &answer)) {
                    failed = "4 GiB read unanswered";
                }
                if (!failed &&
                    (answer.size() != sizeof(tagSOCKETFILERESREAD) + content.size() ||
                     memcmp(answer.data() + sizeof(tagSOCKETFILERESREAD), content.data(), content.size()) != 0)) {
                    failed = "4 GiB read answered wrongly";
                }
                // A write announcing 4 GiB with 16 bytes behind it is not taken.
                auto write = Request(SOCKET_FILE_REQ_WRITE, ++id, "", handle, 0xFFFFFFFFu);
                write.resize(write.size() + 16);
                if (!failed &&
                    !p.SendPackage(SOCKET_TARGET_SERVER, write.data(), static_cast<uint32_t>(write.size()))) {
                    failed = "4 GiB write";
                }
                // The connection still answers afterwards.
                if (!failed && !Ask(p, Request(SOCKET_FILE_REQ_GETSIZE, ++id, "", handle, 0), &answer)) {
                    failed = "size after the attack";
                }
                attacks++;
                if (failed) {
                    attackFailures++;
                    ADD_FAILURE() << "remote-file attack failed at: " << failed;
                }
                if (warm.Passed() && rssWarm.load() == 0) rssWarm.store(RssKiB());
            }
        });
    }
    for (auto& t : threads) t.join();
    stop.store(true);
    polite.join();
    EXPECT_EQ(ReadFile(dir / "data"), content) << "an attack changed the served file";
    EXPECT_FALSE(fs::exists(dir / "scratch"));
    EXPECT_EQ(attackFailures.load(), 0u);
    EXPECT_EQ(readFailures.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_TRUE(WaitFor([&] { return server.GetClientCount() == 0; }, 30)) << server.GetClientCount();
    const long rssEnd = RssKiB();
    if (RssBounded() && rssWarm.load() != 0) {
        EXPECT_LT(rssEnd, rssWarm.load() + kRssGrowthKiB) << "resident KiB grew from " << rssWarm.load();
    }
    server.Close();
    Report("remotefile_hostile", attacks + reads, attackFailures + readFailures,
           "attacks=" + std::to_string(attacks.load()) + " reads=" + std::to_string(reads.load()) +
               " rss_warm_kib=" + std::to_string(rssWarm.load()) + " rss_end_kib=" + std::to_string(rssEnd));
}

// ---------------------------------------------------------------- endless trees

// Every folder of this peer holds ".", ".." and "a" again: the walk ends at the path
// limit, in bounded time and memory, with each refused name accounted for.
TEST(RemoteFileHostile, EndlessListingEndsAtThePathLimit) {
    TempFolder dir;
    fs::create_directories(dir / "into");
    FILE* peer = popen("exec python3 " NORB_TEST_RF_PEER " endless", "r");
    ASSERT_NE(peer, nullptr);
    unsigned port = 0;
    int pid = 0;
    ASSERT_EQ(fscanf(peer, "%u %d", &port, &pid), 2);
    const long rssBefore = RssKiB();
    {
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", static_cast<uint16_t>(port), "endless"), 1);
        Deadline bound(120);
        tagNETFOLDERCOPYSUMMARY summary{};
        EXPECT_EQ(SocketFolderCopyFromServerChecked(&client, W16("a"), W(dir / "into").c_str(), nullptr, nullptr, 0,
                                                    &summary),
                  0);
        EXPECT_FALSE(bound.Passed()) << "the walk took longer than its bound";
        // Each level copies "f" and refuses "." and ".."; near the limit "f" and "a" go too.
        EXPECT_GT(summary.filesCopied, 10u);
        EXPECT_GE(summary.entriesFailed, 2 * summary.filesCopied + 1);
        EXPECT_LE(summary.entriesFailed, 4 * summary.filesCopied + 4);
        size_t deepest = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir / "into")) {
            deepest = std::max(deepest, e.path().string().size());
        }
        EXPECT_LE(deepest, 259u);
        // The plain copy stops there as well.
        fs::remove_all(dir / "into");
        fs::create_directories(dir / "into");
        Deadline plain(120);
        SocketFolderCopyFromServer(&client, W16("a"), W(dir / "into").c_str(), 0, nullptr, 0);
        EXPECT_FALSE(plain.Passed());
    }
    if (RssBounded()) {
        EXPECT_LT(RssKiB(), rssBefore + kRssGrowthKiB);
    }
    kill(pid, SIGKILL);
    pclose(peer);
}

}  // namespace
