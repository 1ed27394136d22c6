// Whole-file and whole-folder copies: progress per block, destinations that are either
// complete or untouched, also when a server or the copying process dies mid-copy.
#include "tests/net/remotefile_fixture.h"

#include "tests/log_capture.h"
#include "net/remotefile/copy_paths.h"
#include "tests/net/remotefile_child_server.h"

#include <stdio.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <ctype.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include <string>
#include <vector>

#ifndef NORB_TEST_RF_HELPER
#error "NORB_TEST_RF_HELPER names the helper program"
#endif

using namespace rftest;

namespace {

// Copies files and trees over a local connection, then compares the bytes, the listener calls and
// what is left on disk. Progress is the shared recorder: it notes blocks and events in order and
// then runs an optional hook, through which a test interferes in the middle of a copy by shrinking
// the source or killing the server. Data first goes into a temporary file whose name starts with
// FileCopy_, so the tests count such names besides looking at the destination. An existing
// destination is refused by the plain copies, so each direction writes to a name of its own.
constexpr uint64_t kBlock = 524288;

struct Progress : INetFolderCopyProgressListener {
    std::vector<std::pair<uint64_t, uint64_t>> calls;  // copied, total
    std::vector<std::string> events;
    uint64_t seenUser = 0;
    std::function<void()> onBlock;
    int32_t OnNetFileCopyProgress(uint64_t user, uint64_t copied, uint64_t total, double speed,
                                  uint64_t* limit) override {
        seenUser = user;
        // The limit arrives as 0, meaning none is set, and this listener leaves it so; a test that
        // wants a limit needs a listener of its own.
        EXPECT_EQ(*limit, 0u);
        EXPECT_GE(speed, 0.0);
        calls.emplace_back(copied, total);
        // Runs after the block has been recorded, so a hook sees calls.size() == 1 during the
        // first block.
        if (onBlock) onBlock();
        return 1;
    }
    void OnNetFolderCreated(uint64_t, const wchar16* path) override { events.push_back("folder " + N(path)); }
    void OnNetFileCopyBegin(uint64_t, const wchar16* remote, const wchar16* local) override {
        events.push_back("file " + N(remote) + " > " + N(local));
    }
};

struct Connected {
    Served served;
    CSocketFileClient client;
    Connected() { EXPECT_EQ(client.Create("127.0.0.1", served.port, "rfcopy"), 1); }
};

void ExpectBlocks(const Progress& p, uint64_t size) {
    // Rounds up to whole blocks: 6 * 524288 + 100 = 3145828 bytes make 7 calls, the last one
    // capped at the size itself instead of 7 * 524288. A size of 0 makes none.
    ASSERT_EQ(p.calls.size(), (size + kBlock - 1) / kBlock);
    for (size_t i = 0; i < p.calls.size(); ++i) {
        EXPECT_EQ(p.calls[i].first, std::min<uint64_t>((i + 1) * kBlock, size));
        EXPECT_EQ(p.calls[i].second, size);
    }
}

TEST(RemoteCopy, DownloadAndUploadReportEveryBlock) {
    TempFolder dir;
    const uint64_t size = 6 * kBlock + 100;
    const std::string data = Pattern(size);
    WriteFile(dir / "src.bin", data);
    Connected c;
    Progress down;
    ASSERT_EQ(SocketFileCopyFromServer(&c.client, W(dir / "src.bin").c_str(), W(dir / "down.bin").c_str(), 0, &down, 5),
              1);
    EXPECT_EQ(down.seenUser, 5u);
    ExpectBlocks(down, size);
    EXPECT_EQ(ReadFile(dir / "down.bin"), data);

    Progress up;
    // The source is the file just downloaded, so the data has crossed the connection both ways
    // when it is compared with the original.
    ASSERT_EQ(SocketFileCopyToServer(&c.client, W(dir / "down.bin").c_str(), W(dir / "up.bin").c_str(), 0, &up, 6), 1);
    ExpectBlocks(up, size);
    EXPECT_EQ(ReadFile(dir / "up.bin"), data);
    EXPECT_EQ(CountEntries(dir.Path(), "FileCopy_"), 0);
}

TEST(RemoteCopy, EmptyFileAndTemporaryInCurrentFolder) {
    TempFolder dir;
    WriteFile(dir / "empty", "");
    Connected c;
    Progress p;
    ASSERT_EQ(SocketFileCopyFromServer(&c.client, W(dir / "empty").c_str(), W(dir / "copy").c_str(), 0, &p, 0), 1);
    EXPECT_TRUE(fs::exists(dir / "copy"));
    EXPECT_EQ(fs::file_size(dir / "copy"), 0u);
    // No block means no progress call, yet the destination is still created.
    EXPECT_TRUE(p.calls.empty());

    // A local path without a separator puts the temporary file in the current folder.
    fs::path before = fs::current_path();
    fs::current_path(fs::u8path(dir.Path()));
    // EXPECT rather than ASSERT, because an early return would skip the next line and leave the
    // whole process in the temporary folder.
    EXPECT_EQ(SocketFileCopyFromServer(&c.client, W(dir / "empty").c_str(), W16("here"), 0, nullptr, 0), 1);
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(dir / "here"));
    EXPECT_EQ(CountEntries(dir.Path(), "FileCopy_"), 0);
}

// Failures leave the destination as it was and no temporary file behind.
TEST(RemoteCopy, FailedCopiesLeaveNothing) {
    LogCapture log;
    TempFolder dir;
    WriteFile(dir / "src", Pattern(1000));
    WriteFile(dir / "taken", "old");
    Connected c;
    EXPECT_EQ(SocketFileCopyFromServer(&c.client, W(dir / "missing").c_str(), W(dir / "dst").c_str(), 0, nullptr, 0),
              0);
    EXPECT_EQ(log.CountContaining("NetFile("), 1u);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    // The destination exists, and both directions have to refuse it without touching its content.
    EXPECT_EQ(SocketFileCopyFromServer(&c.client, W(dir / "src").c_str(), W(dir / "taken").c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(ReadFile(dir / "taken"), "old");
    EXPECT_EQ(SocketFileCopyToServer(&c.client, W(dir / "src").c_str(), W(dir / "taken").c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(ReadFile(dir / "taken"), "old");
    EXPECT_EQ(SocketFileCopyToServer(&c.client, W(dir / "missing").c_str(), W(dir / "dst").c_str(), 0, nullptr, 0), 0);
    // The log is not cleared between the four failures, so a count of 1 also shows that the three
    // before did not write this line.
    EXPECT_EQ(log.CountContaining("open failed, err is:"), 1u);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_EQ(CountEntries(dir.Path(), "FileCopy_"), 0);
}

// Answers open and size, then never a read.
struct Stalling : IServerSocketListener {
    CTCPSocketServer* server = nullptr;
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t) override {
        tagSOCKETFILEHEADER h;
        memcpy(&h, data, sizeof h);
        tagSOCKETFILEHEADER r{SOCKET_FILE_VERSION, h.requestId, h.type + 1, h.context};
        if (h.type == SOCKET_FILE_REQ_OPEN || h.type == SOCKET_FILE_REQ_GETSIZE) {
            // 1000 bytes are less than one block, so the copy has a single read to wait for and
            // the test can expect each time-out message once.
            tagSOCKETFILERESOPEN res{r, h.type == SOCKET_FILE_REQ_OPEN ? 42u : 1000u};
            server->SendData(c->socket, &res, sizeof res);
        } else if (h.type == SOCKET_FILE_REQ_CLOSE) {
            // A close is answered so that the copy can finish its cleanup without a second wait.
            tagSOCKETFILERESRESULT res{r, 1};
            server->SendData(c->socket, &res, sizeof res);
        }
        return 1;
    }
};

// An upload sends the blocks of the size the local file had when it started; a file that
// shrinks meanwhile fails the copy (the package still carries its announced length, so
// the connection goes on) and leaves nothing at the destination. The pauses let the
// server answer the padded blocks before the copy waits for them: the answer must not
// count.
TEST(RemoteCopy, LocalFileThatShrinksFailsTheUpload) {
    LogCapture log;
    TempFolder dir;
    WriteFile(dir / "src.bin", Pattern(8 * kBlock));
    Connected c;
    Progress p;
    p.onBlock = [&] {
        // Cuts the file from 4194304 to 524288 bytes once the first block is reported. From then
        // on reads beyond that block find nothing, while the copy still owes the server eight.
        if (p.calls.size() == 1) fs::resize_file(fs::u8path(dir / "src.bin"), kBlock);
        if (p.calls.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    EXPECT_EQ(SocketFileCopyToServer(&c.client, W(dir / "src.bin").c_str(), W(dir / "up.bin").c_str(), 0, &p, 0), 0);
    EXPECT_FALSE(fs::exists(fs::u8path(dir / "up.bin")));
    EXPECT_EQ(CountEntries(dir.Path(), "FileCopy_"), 0);
    EXPECT_EQ(log.CountContaining("Read local File return 0!!\r\n"), 1u);
    // The same connection serves the next copy.
    WriteFile(dir / "src.bin", Pattern(3 * kBlock));
    // Had the failed upload sent fewer bytes than it announced, the server would take the start of
    // this copy for the rest of the old package.
    EXPECT_EQ(SocketFileCopyToServer(&c.client, W(dir / "src.bin").c_str(), W(dir / "up.bin").c_str(), 0, nullptr, 0),
              1);
    EXPECT_EQ(ReadFile(dir / "up.bin"), Pattern(3 * kBlock));
}

TEST(RemoteCopy, ServerThatStopsAnswering) {
    LogCapture log;
    TempFolder dir;
    Stalling stalling;  // outlives the server that calls it
    CTCPSocketServer server;
    stalling.server = &server;
    uint16_t port = FreePort();
    ASSERT_EQ(server.Create(port, 0, 1, &stalling, 0, "stall"), 1);
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", port, "stalled"), 1);
    // The limit of 300 ms covers the whole copy. The remote name does not matter, as the listener
    // never looks at it.
    EXPECT_EQ(SocketFileCopyFromServer(&client, W16("x"), W(dir / "dst").c_str(), 300, nullptr, 0), 0);
    EXPECT_EQ(log.CountContaining("Read Net File return == 0!!"), 1u);
    EXPECT_EQ(log.CountContaining("CSocketFileClient::ReadFile: wait response timeout"), 1u);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_EQ(CountEntries(dir.Path(), "FileCopy_"), 0);
}

TEST(RemoteCopy, FolderOrderAndListenerCalls) {
    TempFolder dir;
    fs::create_directories(dir / "src/a/b");
    WriteFile(dir / "src/a/x", "x");
    WriteFile(dir / "src/a/b/y", Pattern(kBlock + 1));
    fs::create_directories(dir / "down");
    fs::create_directories(dir / "up");
    Connected c;

    Progress down;
    SocketFolderCopyFromServer(&c.client, W(dir / "src").c_str(), W(dir / "down").c_str(), 0, &down, 0);
    // Folders are all created before the first file is copied, and the files of the deeper folder
    // come before those of its parent. The comparison is exact, so a change in that order fails
    // here.
    std::vector<std::string> want = {
        "folder " + dir / "down/a",
        "folder " + dir / "down/a/b",
        "file " + dir / "src/a/b/y" + " > " + dir / "down/a/b/y",
        "file " + dir / "src/a/x" + " > " + dir / "down/a/x",
    };
    EXPECT_EQ(down.events, want);
    // y is one byte longer than a block and takes 2 calls, x takes 1.
    EXPECT_EQ(down.calls.size(), 3u);
    EXPECT_EQ(ReadFile(dir / "down/a/b/y"), Pattern(kBlock + 1));
    EXPECT_EQ(ReadFile(dir / "down/a/x"), "x");

    Progress up;
    SocketFolderCopyToServer(&c.client, W(dir / "down").c_str(), W(dir / "up").c_str(), 0, &up, 0);
    // The listener gets the remote path first in both directions, so for an upload the destination
    // stands on the left. The created folders are remote ones too.
    want = {
        "folder " + dir / "up/a",
        "folder " + dir / "up/a/b",
        "file " + dir / "up/a/b/y" + " > " + dir / "down/a/b/y",
        "file " + dir / "up/a/x" + " > " + dir / "down/a/x",
    };
    EXPECT_EQ(up.events, want);
    EXPECT_EQ(ReadFile(dir / "up/a/b/y"), Pattern(kBlock + 1));
    EXPECT_EQ(ReadFile(dir / "up/a/x"), "x");
}

// Wine 8 keeps the sockets of a terminated process open in its server while a receive
// is pending on them, so the peer may never see the connection end; Windows closes them.
bool SocketsOutliveTerminatedProcesses() {
#if defined(_WIN32)
    // Wine's ntdll exports this function and that of Windows does not, so finding it tells the two
    // apart at run time.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST(RemoteCopy, ServerKilledMidCopy) {
    if (SocketsOutliveTerminatedProcesses()) GTEST_SKIP() << "a terminated server's sockets stay open here";
    TempFolder dir;
    // 64 blocks are 32 MiB, enough that the copy is still under way when the first progress call
    // kills the server.
    const uint64_t size = 64 * kBlock;
    WriteFile(dir / "big", Pattern(size));
    WriteFile(dir / "old", "old");
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        // Made anew for each direction, since the first pass leaves its server dead.
        ChildServer child;
        // The port stays 0 when the helper did not start or did not print its two numbers.
        ASSERT_GT(child.port, 0);
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", child.port, "victim"), 1);
        Progress p;
        // Called for each reported block, but only the first call kills: Kill sets pid to 0 and
        // then finds nothing to do.
        p.onBlock = [&] { child.Kill(); };
        const std::string target = dir / (download ? "down" : "up");
        // A time-out bounds the copy where the dead server's socket is not seen to close.
        constexpr uint64_t kCopyLimitMs = 20000;
        int32_t result =
            download ? SocketFileCopyFromServer(&client, W(dir / "big").c_str(), W(target).c_str(), kCopyLimitMs, &p, 0)
                     : SocketFileCopyToServer(&client, W(dir / "big").c_str(), W(target).c_str(), kCopyLimitMs, &p, 0);
        EXPECT_EQ(result, 0);
        EXPECT_LT(p.calls.size(), 64u);
        EXPECT_FALSE(fs::exists(target));
    }
    // The download's own temporary file is gone; the upload's stays with the dead server.
    EXPECT_LE(CountEntries(dir.Path(), "FileCopy_"), 1);
}

TEST(RemoteCopy, CopyingProcessKilledMidCopy) {
    TempFolder dir;
    WriteFile(dir / "big", Pattern(16 * kBlock));
    WriteFile(dir / "dst", "old");
    Served served;
    // One destination exists beforehand and one does not, so both promises are checked: old
    // content stays, and no partial file appears under the final name.
    for (const char* name : {"dst", "new"}) {
        const std::string command =
            HelperCommand("download " + std::to_string(served.port) + " " + (dir / "big") + " " + (dir / name));
        const int status = system(command.c_str());
#if defined(_WIN32)
        ASSERT_EQ(status, kHelperKilledStatus);
#else
        // Normally the shell has been replaced by the helper and the signal itself is visible.
        // Where another shell stays in between, it reports the death as exit status 128 + 9 = 137.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == kHelperKilledStatus)) << status;
#endif
    }
    // A killed process cannot remove its own temporary file, so only the destinations are checked.
    EXPECT_EQ(ReadFile(dir / "dst"), "old");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

}  // namespace

namespace {

// A limit that the listener sets after the first block holds for every later block, even
// while requests are already in flight.
TEST(RemoteCopy, ListenerLimitCapsTheFollowingBlocks) {
    TempFolder dir;
    WriteFile(dir / "src", Pattern(3 * kBlock));
    Connected c;
    struct Limiting : INetFileCopyProgressListener {
        int32_t OnNetFileCopyProgress(uint64_t, uint64_t, uint64_t, double, uint64_t* limit) override {
            *limit = 2 * kBlock;  // half a second per block
            return 1;
        }
    } limiting;
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        const std::string target = dir / (download ? "down" : "up");
        uint32_t start = MS_GetTime();
        ASSERT_EQ(download
                      ? SocketFileCopyFromServer(&c.client, W(dir / "src").c_str(), W(target).c_str(), 0, &limiting, 0)
                      : SocketFileCopyToServer(&c.client, W(dir / "src").c_str(), W(target).c_str(), 0, &limiting, 0),
                  1);
        // The first block goes out before a limit exists. The other two, at 1048576 bytes per
        // second, take 524288 / 1048576 = 0.5 s each, so at least 1000 ms pass.
        EXPECT_GE(MS_GetTime() - start, 1000u);
        EXPECT_EQ(ReadFile(target), Pattern(3 * kBlock));
    }
}

TEST(RemoteCopy, TemporaryNames) {
    std::set<wstring16> names;
    for (int i = 0; i < 200; ++i) {
        std::string name = N(norb::detail::CopyTempName().c_str());
        // 9 characters of prefix, 10 that vary and 4 of ".tmp" make 23; the substr positions below
        // follow from this.
        ASSERT_EQ(name.size(), 23u) << name;
        EXPECT_EQ(name.substr(0, 9), "FileCopy_");
        EXPECT_EQ(name.substr(19), ".tmp");
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (char ch : name.substr(9, 10)) EXPECT_TRUE(isalnum(static_cast<unsigned char>(ch))) << name;
        // This is a further name, not the one checked above: each pass makes two.
        names.insert(norb::detail::CopyTempName());
    }
    // The names are not guaranteed to be unique, so up to 9 repeats among the 200 are tolerated.
    EXPECT_GT(names.size(), 190u);
}

}  // namespace
