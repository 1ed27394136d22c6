// The checked copies: what became of every entry, existing destinations kept, replaced or
// left when unchanged, cancels by listener and by flag, and the reasons folder copies
// give in the log when they cannot start.
#include "tests/net/remotefile_fixture.h"

#include <norb/system.h>

#include "tests/log_capture.h"

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace rftest;

namespace {

// Runs checked copies over a local connection and compares what they report (return value,
// summary, listener results, log lines) with what lies on disk. Client and server see the same
// file system, so source and destination are folders of one temporary folder, and the direction
// only decides which of the two paths is the remote one. Results records the reports and can also
// ask a copy to stop. Connected supplies a working server with its client, while StallingServer
// takes its place where the wait itself is under test.
constexpr uint64_t kBlock = 524288;

struct Results : INetFolderCopyResultListener {
    std::map<std::string, int32_t> results;  // by source file name
    bool download = true;
    int stopAfterBlocks = -1;  // progress calls before one returns 0
    int blocks = 0;
    int32_t OnNetFileCopyProgress(uint64_t, uint64_t, uint64_t, double, uint64_t*) override {
        // Only the call whose number equals stopAfterBlocks returns 0: with 2, the first call
        // returns 1, the second 0 and a third would return 1 again. The default of -1 never
        // matches, since blocks is at least 1 here.
        return ++blocks == stopAfterBlocks ? 0 : 1;
    }
    void OnNetFileCopyResult(uint64_t, const wchar16* remote, const wchar16* local, int32_t result) override {
        // The source is the remote path on the way down and the local one on the way up. Only its
        // last part is the key, so src/sub/b is stored under "b" and a tree used with this
        // listener needs distinct file names.
        results[fs::u8path(N(download ? remote : local)).filename().string()] = result;
    }
};

std::vector<std::string> Texts(CPtrArrayCtrl& list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.GetCount(); ++i) texts.push_back(N(static_cast<const wchar16*>(list.GetAt(i))));
    // Freed only after the texts have been copied out, so the returned strings do not depend on
    // the list.
    FreeFileListW(&list);
    return texts;
}

size_t CountAtLevel(LogCapture& log, int32_t level, const std::string& text) {
    // Lines is fetched before Levels: if something is logged between the two calls, levels is the
    // longer one and levels[i] stays in range.
    const auto lines = log.Lines();
    const auto levels = log.Levels();
    size_t n = 0;
    for (size_t i = 0; i < lines.size(); ++i) n += levels[i] == level && lines[i].find(text) != std::string::npos;
    return n;
}

struct Connected {
    // Declared before client because members are destroyed in reverse order: the client goes
    // first, while its server is still there.
    Served served;
    CSocketFileClient client;
    Connected() { EXPECT_EQ(client.Create("127.0.0.1", served.port, "checked"), 1); }
};

// Both directions: a tree where one file is already at the destination.
TEST(RemoteChecked, FolderCopiesAccountForEveryEntry) {
    LogCapture log;
    TempFolder dir;
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        const std::string src = dir / (download ? "down-src" : "up-src");
        const std::string dst = dir / (download ? "down-dst" : "up-dst");
        fs::create_directories(src + "/sub");
        fs::create_directories(dst);
        WriteFile(src + "/kept", "new");
        WriteFile(src + "/sub/b", Pattern(kBlock + 7));
        WriteFile(dst + "/kept", "old");
        Connected c;
        Results results;
        results.download = download;
        CPtrArrayCtrl notCopied;
        tagNETFOLDERCOPYSUMMARY summary{};
        summary.pNotCopied = &notCopied;
        int32_t all = download ? SocketFolderCopyFromServerChecked(&c.client, W(src).c_str(), W(dst).c_str(), nullptr,
                                                                   &results, 0, &summary)
                               : SocketFolderCopyToServerChecked(&c.client, W(src).c_str(), W(dst).c_str(), nullptr,
                                                                 &results, 0, &summary);
        // One refused entry makes the whole call return 0 although sub/b arrived. The byte count
        // covers only what was copied, 524288 + 7 = 524295, without the 3 bytes of kept.
        EXPECT_EQ(all, 0);
        EXPECT_EQ(summary.filesCopied, 1u);
        EXPECT_EQ(summary.entriesFailed, 1u);
        EXPECT_EQ(summary.bytes, kBlock + 7);
        EXPECT_EQ(summary.cancelled, 0);
        const std::vector<std::string> texts = Texts(notCopied);
        ASSERT_EQ(texts.size(), 1u);
        // Compared as paths rather than as text, because separators can differ between platforms.
        EXPECT_EQ(fs::u8path(texts[0]), fs::u8path(src) / "kept") << texts[0];
        EXPECT_EQ(results.results, (std::map<std::string, int32_t>{{"kept", NET_COPY_EXISTS}, {"b", NET_COPY_DONE}}));
        EXPECT_EQ(ReadFile(dst + "/kept"), "old");
        EXPECT_EQ(ReadFile(dst + "/sub/b"), Pattern(kBlock + 7));

        // Again with update: what matches stays, what differs is refused without overwrite.
        tagNETCOPYOPTIONS options{};
        options.update = 1;
        auto again = [&] {
            // The fresh summary has no pNotCopied either, so the reruns add nothing to the list
            // that Texts has already emptied.
            summary = tagNETFOLDERCOPYSUMMARY{};
            results.results.clear();
            return download ? SocketFolderCopyFromServerChecked(&c.client, W(src).c_str(), W(dst).c_str(), &options,
                                                                &results, 0, &summary)
                            : SocketFolderCopyToServerChecked(&c.client, W(src).c_str(), W(dst).c_str(), &options,
                                                              &results, 0, &summary);
        };
        // Both versions of kept are 3 bytes long, so an equal size alone must not pass for
        // unchanged.
        EXPECT_EQ(again(), 0);
        EXPECT_EQ(results.results,
                  (std::map<std::string, int32_t>{{"kept", NET_COPY_EXISTS}, {"b", NET_COPY_UNCHANGED}}));
        EXPECT_EQ(summary.filesUnchanged, 1u);
        // The lambda holds options by reference, so the next call sees this change while update
        // stays set.
        options.overwrite = 1;
        EXPECT_EQ(again(), 1);
        EXPECT_EQ(results.results,
                  (std::map<std::string, int32_t>{{"kept", NET_COPY_DONE}, {"b", NET_COPY_UNCHANGED}}));
        EXPECT_EQ(summary.filesCopied, 1u);
        EXPECT_EQ(summary.bytes, 3u);
        EXPECT_EQ(ReadFile(dst + "/kept"), "new");
        EXPECT_EQ(CountEntries(dst, "FileCopy_"), 0);
    }
    // Each direction refuses kept twice, in the first run and in the update run without overwrite,
    // which makes 2 * 2 = 4. The overwriting run adds none.
    EXPECT_EQ(CountAtLevel(log, 3, "kept not copied: exists"), 4u);
}

// The plain folder copies keep their results but say at level 3 why nothing was copied.
TEST(RemoteChecked, FolderCopiesThatCannotStartSayWhy) {
    LogCapture log;
    TempFolder dir;
    fs::create_directories(dir / "src/empty");
    fs::create_directories(dir / "dst");
    WriteFile(dir / "src/file", "f");
    WriteFile(dir / "dst/file", "here");
    Connected c;
    // The fields name the sides, not the roles: for a download remote is the source, for an upload
    // local is. In the reasons "/" binds tighter than "+", so each path is complete before the
    // text is joined around it.
    const struct {
        std::string remote, local;
        bool download;
        std::string reason;
    } cases[] = {
        {dir / "src", dir / "missing", true, "local folder("},
        {dir / "src/nothing", dir / "dst", true, "remote folder(" + dir / "src/nothing" + ") does not exist"},
        {dir / "src/file", dir / "dst", true, "remote path(" + dir / "src/file" + ") is a file"},
        {dir / "nothing", dir / "src", false, "remote folder(" + dir / "nothing" + ") does not exist"},
        {dir / "dst", dir / "src", false, "file not copied: exists"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reason);
        // Cleared for each case, so that the count of 1 below belongs to this copy alone.
        log.Clear();
        if (k.download) {
            SocketFolderCopyFromServer(&c.client, W(k.remote).c_str(), W(k.local).c_str(), 0, nullptr, 0);
        } else {
            // The source comes first in both calls, hence local before remote here.
            SocketFolderCopyToServer(&c.client, W(k.local).c_str(), W(k.remote).c_str(), 0, nullptr, 0);
        }
        EXPECT_EQ(CountAtLevel(log, 3, k.reason), 1u);
    }
    // An empty folder that is there copies without a word.
    log.Clear();
    // This succeeds on a folder that already exists, which matters because the last case copies
    // from src and may have made it.
    fs::create_directories(dir / "dst/empty");
    EXPECT_EQ(SocketFolderCopyFromServerChecked(&c.client, W(dir / "src/empty").c_str(), W(dir / "dst/empty").c_str(),
                                                nullptr, nullptr, 0, nullptr),
              1);
    EXPECT_EQ(CountAtLevel(log, 3, "folder copy"), 0u);
    EXPECT_EQ(ReadFile(dir / "dst/file"), "here");
}

// An upload whose remote folder leaves no room in a path for the temporary name beside the
// destination cannot be made, and says so before it sends anything.
TEST(RemoteChecked, UploadWithoutRoomForItsTemporaryNameIsABadName) {
    TempFolder dir;
    WriteFile(dir / "src", "s");
    Connected c;
    // 250 units of folder: the destination fits a path, the temporary name beside it not.
    const std::string remote = std::string(250, 'd') + "/x";
    EXPECT_EQ(SocketFileCopyToServerChecked(&c.client, W(dir / "src").c_str(), W(remote).c_str(), nullptr, nullptr, 0),
              NET_COPY_BAD_NAME);
    EXPECT_EQ(c.client.IsConnect(), 1);
}

// A download that finds a file where it must make a folder fails that folder by name and
// copies the rest; the file stays as it was.
TEST(RemoteChecked, DownloadThatCannotMakeAFolderNamesIt) {
    LogCapture log;
    TempFolder dir;
    fs::create_directories(dir / "src/sub");
    WriteFile(dir / "src/sub/inner", "i");
    WriteFile(dir / "src/top", "t");
    fs::create_directories(dir / "dst");
    WriteFile(dir / "dst/sub", "a file");
    Connected c;
    Results results;
    tagNETFOLDERCOPYSUMMARY summary{};
    EXPECT_EQ(SocketFolderCopyFromServerChecked(&c.client, W(dir / "src").c_str(), W(dir / "dst").c_str(), nullptr,
                                                &results, 0, &summary),
              0);
    EXPECT_EQ(results.results, (std::map<std::string, int32_t>{{"sub", NET_COPY_FAILED}, {"top", NET_COPY_DONE}}));
    EXPECT_EQ(summary.entriesFailed, 1u);
    EXPECT_EQ(summary.filesCopied, 1u);
    EXPECT_EQ(ReadFile(dir / "dst/sub"), "a file");
    EXPECT_EQ(CountAtLevel(log, 3, "sub not copied: failed"), 1u);
}

// A progress call that returns 0 stops a checked copy after that block; the plain copy
// goes on, as its callers expect.
TEST(RemoteChecked, ListenerStopsACheckedCopy) {
    TempFolder dir;
    WriteFile(dir / "big", Pattern(8 * kBlock));
    Connected c;
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        const std::string target = dir / (download ? "down" : "up");
        Results stop;
        stop.stopAfterBlocks = 2;
        EXPECT_EQ(download ? SocketFileCopyFromServerChecked(&c.client, W(dir / "big").c_str(), W(target).c_str(),
                                                             nullptr, &stop, 0)
                           : SocketFileCopyToServerChecked(&c.client, W(dir / "big").c_str(), W(target).c_str(),
                                                           nullptr, &stop, 0),
                  NET_COPY_CANCELLED);
        // The source has 8 blocks, so exactly 2 calls show that none followed the one that
        // returned 0.
        EXPECT_EQ(stop.blocks, 2);
        EXPECT_FALSE(fs::exists(target));
        // The temporary file of an upload is removed on the server's side, possibly after the call
        // has returned, so its absence is polled for.
        EXPECT_TRUE(Eventually([&] { return CountEntries(dir.Path(), "FileCopy_") == 0; }));
        Results ignored;
        // The plain copy gets the same 0 on its second block. It writes to the same target, which
        // works only because the cancelled copy left nothing there.
        ignored.stopAfterBlocks = 2;
        EXPECT_EQ(download
                      ? SocketFileCopyFromServer(&c.client, W(dir / "big").c_str(), W(target).c_str(), 0, &ignored, 0)
                      : SocketFileCopyToServer(&c.client, W(dir / "big").c_str(), W(target).c_str(), 0, &ignored, 0),
                  1);
        EXPECT_EQ(ReadFile(target), Pattern(8 * kBlock));
    }
}

// Answers open and size, then never a read: only the cancel flag or the idle time-out
// ends the wait, both long before the whole-file time-out.
struct StallingServer : IServerSocketListener {
    CTCPSocketServer server;
    uint16_t port = FreePort();
    StallingServer() { EXPECT_EQ(server.Create(port, 0, 1, this, 0, "stall"), 1); }
    // Closing here ends the callbacks while this object, which is their listener and holds the
    // server they answer through, is still whole.
    ~StallingServer() override { server.Close(); }
    int32_t OnServerReceiveData(uint64_t, tagCLIENTSOCKETINFO* c, const uint8_t* data, int32_t) override {
        // Copied out because the received bytes need not be aligned for the structure.
        tagSOCKETFILEHEADER h;
        memcpy(&h, data, sizeof h);
        // An answer carries the request's id and context, and its type is the request's type plus
        // 1.
        tagSOCKETFILEHEADER r{SOCKET_FILE_VERSION, h.requestId, h.type + 1, h.context};
        if (h.type == SOCKET_FILE_REQ_OPEN || h.type == SOCKET_FILE_REQ_GETSIZE) {
            // One layout serves both answers: an arbitrary handle of 42 for an open, and 4 *
            // 524288 = 2097152 bytes for a size, which leaves the copy blocks to ask for.
            tagSOCKETFILERESOPEN res{r, h.type == SOCKET_FILE_REQ_OPEN ? 42u : 4 * kBlock};
            server.SendData(c->socket, &res, sizeof res);
        } else if (h.type != SOCKET_FILE_REQ_READ) {
            // Other requests, such as a close, get their answer at once, so that only the read
            // keeps the copy waiting.
            tagSOCKETFILERESRESULT res{r, 1};
            server.SendData(c->socket, &res, sizeof res);
        }
        return 1;
    }
};

TEST(RemoteChecked, CancelFlagAndIdleTimeOutEndAStalledCopy) {
    TempFolder dir;
    StallingServer stalling;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", stalling.port, "stalled"), 1);
    int32_t cancel = 0;
    tagNETCOPYOPTIONS options{};
    options.pCancel = &cancel;
    // The copy blocks the test's own thread, so the flag has to be set from another one. The
    // atomic store is needed because the copy may read the flag at that moment.
    std::thread canceller([&] {
        HQ_Sleep(300);
        __atomic_store_n(&cancel, 1, __ATOMIC_RELEASE);
    });
    uint32_t start = MS_GetTime();
    EXPECT_EQ(SocketFileCopyFromServerChecked(&client, W16("x"), W(dir / "dst").c_str(), &options, nullptr, 0),
              NET_COPY_CANCELLED);
    canceller.join();
    EXPECT_LT(MS_GetTime() - start, 5000u);

    // Starting from empty options also drops pCancel, whose flag is still 1 and would cancel this
    // copy too.
    options = tagNETCOPYOPTIONS{};
    // Ten minutes for the whole file against 300 ms without progress: a return within 5 seconds
    // can only come from the idle limit.
    options.timeoutMs = 600000;
    options.idleTimeoutMs = 300;
    start = MS_GetTime();
    EXPECT_EQ(SocketFileCopyFromServerChecked(&client, W16("x"), W(dir / "dst").c_str(), &options, nullptr, 0),
              NET_COPY_FAILED);
    EXPECT_LT(MS_GetTime() - start, 5000u);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_EQ(CountEntries(dir.Path(), "FileCopy_"), 0);
}

// Entries that are no regular files or sit behind links to folders are not followed on
// the way up; a FIFO there would otherwise hold the copy.
TEST(RemoteChecked, UploadFollowsNoLinkToAFolder) {
    TempFolder dir;
    fs::create_directories(dir / "src/real");
    fs::create_directories(dir / "dst");
    WriteFile(dir / "src/real/f", "f");
    if (!MakeLink(dir / "src", dir / "src/loop", true)) GTEST_SKIP() << "this system makes no symbolic links";
    // Both links lead back into the tree, loop to src and again to its own folder, so following
    // either one would descend without end.
    ASSERT_TRUE(MakeLink(".", dir / "src/real/again", true));
    Connected c;
    tagNETFOLDERCOPYSUMMARY summary{};
    // The result is 1 although two links were left out: a skipped link does not count as a failed
    // entry.
    EXPECT_EQ(SocketFolderCopyToServerChecked(&c.client, W(dir / "src").c_str(), W(dir / "dst").c_str(), nullptr,
                                              nullptr, 0, &summary),
              1);
    EXPECT_EQ(summary.filesCopied, 1u);
    EXPECT_EQ(ReadFile(dir / "dst/real/f"), "f");
    EXPECT_FALSE(fs::exists(dir / "dst/loop"));
    EXPECT_FALSE(fs::exists(dir / "dst/real/again"));
}

// A name with ";" goes up (its path needs no list), but no listing brings it back down:
// the server leaves it out and says so.
TEST(RemoteChecked, NamesWithSemicolonsGoUpButCannotComeDown) {
    LogCapture log;
    TempFolder dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "up");
    fs::create_directories(dir / "down");
    WriteFile(dir / "src/a;b", "ab");
    WriteFile(dir / "src/c", "c");
    Connected c;
    tagNETFOLDERCOPYSUMMARY summary{};
    EXPECT_EQ(SocketFolderCopyToServerChecked(&c.client, W(dir / "src").c_str(), W(dir / "up").c_str(), nullptr,
                                              nullptr, 0, &summary),
              1);
    EXPECT_EQ(ReadFile(dir / "up/a;b"), "ab");
    EXPECT_EQ(SocketFolderCopyFromServerChecked(&c.client, W(dir / "up").c_str(), W(dir / "down").c_str(), nullptr,
                                                nullptr, 0, &summary),
              1);
    // The upload before it copied two files, so a count of 1 shows that the call fills the summary
    // anew instead of adding to it.
    EXPECT_EQ(summary.filesCopied, 1u);
    EXPECT_FALSE(fs::exists(dir / "down/a;b"));
    // Splitting a list at the semicolon would have produced this shortened name.
    EXPECT_FALSE(fs::exists(dir / "down/a"));
    EXPECT_EQ(CountAtLevel(log, 3, "a;b in "), 1u);
}

}  // namespace
