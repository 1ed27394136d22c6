// Where a copy's bytes end up: an upload the server did not store whole never takes the
// destination's name; a replaced file is under its name at every moment, or kept aside
// when a connection breaks; temporary files stay out of listings and copies, and stale
// ones go; a stalled or crawling server ends a copy within what the caller allowed.
#include "tests/net/remotefile_fixture.h"

#include "tests/host_service.h"
#include "tests/log_capture.h"

#include <stdlib.h>

#include <chrono>
#include <vector>

#ifndef NORB_TEST_RF_PEER
#error "NORB_TEST_RF_PEER names the Python peer script"
#endif

using namespace rftest;

namespace {

// The Python peer serving a folder, with the faults its flags name.
struct FolderPeer {
    norb_test::HostProcess process;
    uint16_t port = 0;
    FolderPeer(const std::string& folder, const std::vector<std::string>& flags) {
        std::vector<std::string> argv{"python3", NORB_TEST_RF_PEER, "folder", norb_test::HostPath(folder)};
        argv.insert(argv.end(), flags.begin(), flags.end());
        EXPECT_TRUE(process.Start(argv, {}, true));
        port = static_cast<uint16_t>(atoi(process.FirstLine().c_str()));
        EXPECT_GT(port, 0) << process.FirstLine();
    }
};

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::u8path(folder))) names.push_back(e.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file of a folder whose bytes are these.
std::vector<std::string> Holding(const std::string& folder, const std::string& bytes) {
    std::vector<std::string> names;
    for (const std::string& name : Names(folder)) {
        if (ReadFile(folder + "/" + name) == bytes) names.push_back(name);
    }
    return names;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

tagNETCOPYOPTIONS Overwrite() {
    tagNETCOPYOPTIONS options{};
    options.overwrite = 1;
    return options;
}

}  // namespace

// A server that answers every byte of a write but stores fewer, or whose close fails.
TEST(RemotePlacement, UploadTheServerDidNotStoreWholeIsDropped) {
    for (const char* fault : {"short-writes", "close-fails"}) {
        SCOPED_TRACE(fault);
        LogCapture log;
        TempFolder local, served;
        WriteFile(local / "up.bin", Pattern(1000));
        FolderPeer peer(served.Path(), {fault});
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", peer.port, "short"), 1);
        EXPECT_EQ(SocketFileCopyToServer(&client, W(local / "up.bin").c_str(), W16("up.bin"), 10000, nullptr, 0), 0);
        EXPECT_EQ(Names(served.Path()), std::vector<std::string>{});
        EXPECT_EQ(log.CountContaining("NetFile(FileCopy_"), 1u);
        EXPECT_EQ(log.CountContaining("copy dropped"), 1u);
    }
}

// An existing remote file replaced by an upload, with and without the server's one-step
// replace, and with the connection cut right after one request of the replacement: the
// name holds the old file or the new one, or, cut between the original protocol's two
// renames, the old file waits under a backup name; it is never lost.
TEST(RemotePlacement, ReplacedRemoteFileIsNeverLost) {
    struct Case {
        std::vector<std::string> flags;
        bool nameHeld;  // the destination holds the old or the new bytes afterwards, else
                        // the old bytes wait under a backup name
        bool clean;     // and nothing else is left
    };
    const Case cases[] = {
        {{"replace"}, true, true},
        {{}, true, true},
        {{"replace", "cut-after=27:1"}, true, false},
        {{"cut-after=7:1"}, true, false},
        {{"cut-after=9:2"}, true, false},
        {{"cut-after=9:1"}, false, false},
    };
    const std::string before = Pattern(3000, 1), after = Pattern(5000, 2);
    for (const Case& c : cases) {
        std::string flags;
        for (const std::string& flag : c.flags) flags += flag + " ";
        SCOPED_TRACE(flags);
        TempFolder local, served;
        WriteFile(local / "new.bin", after);
        WriteFile(served / "dst.bin", before);
        FolderPeer peer(served.Path(), c.flags);
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", peer.port, "replace"), 1);
        const tagNETCOPYOPTIONS options = Overwrite();
        const auto start = std::chrono::steady_clock::now();
        const int32_t result =
            SocketFileCopyToServerChecked(&client, W(local / "new.bin").c_str(), W16("dst.bin"), &options, nullptr, 0);
        client.Close();
        if (c.clean) {
            EXPECT_EQ(result, NET_COPY_DONE);
            EXPECT_EQ(Names(served.Path()), std::vector<std::string>{"dst.bin"});
            // Asking an original server for its features costs no time-out.
            EXPECT_LT(SecondsSince(start), 4.0);
        }
        const bool held = fs::exists(served / "dst.bin") &&
                          (ReadFile(served / "dst.bin") == before || ReadFile(served / "dst.bin") == after);
        EXPECT_EQ(held, c.nameHeld);
        if (!c.nameHeld) {
            const std::vector<std::string> kept = Holding(served.Path(), before);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].rfind("FileCopy_", 0), 0u) << kept[0];
            EXPECT_EQ(fs::u8path(kept[0]).extension(), ".bak") << kept[0];
        }
        if (result == NET_COPY_DONE) {
            EXPECT_EQ(ReadFile(served / "dst.bin"), after);
        }
        const bool oldKept = !Holding(served.Path(), before).empty();
        EXPECT_TRUE(oldKept || ReadFile(served / "dst.bin") == after) << "the old file is gone";
    }
}

// A local file replaced by a download is renamed over, never deleted first.
TEST(RemotePlacement, DownloadReplacesTheLocalFileInOneStep) {
    TempFolder local, served;
    WriteFile(served / "src.bin", Pattern(4000, 3));
    WriteFile(local / "dst.bin", "old");
    Served server;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", server.port, "down"), 1);
    const tagNETCOPYOPTIONS options = Overwrite();
    EXPECT_EQ(SocketFileCopyFromServerChecked(&client, W(served / "src.bin").c_str(), W(local / "dst.bin").c_str(),
                                              &options, nullptr, 0),
              NET_COPY_DONE);
    EXPECT_EQ(ReadFile(local / "dst.bin"), Pattern(4000, 3));
    EXPECT_EQ(Names(local.Path()), std::vector<std::string>{"dst.bin"});
}

// A killed copy's temporary file is nobody's data: the server does not list it and the
// folder copies take it in neither direction, whatever the server lists.
TEST(RemotePlacement, TemporaryFilesStayOutOfListingsAndCopies) {
    TempFolder dir;
    const std::string leftover = "FileCopy_aB3dE5gH7j.tmp";
    const std::string served = dir / "served";
    fs::create_directories(served);
    WriteFile(served + "/" + leftover, "partial");
    WriteFile(served + "/FileCopy_mine.tmp", "a user's own file");
    WriteFile(served + "/kept.txt", "kept");

    Served server;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", server.port, "listing"), 1);
    CBaseStringW folders, files;
    ASSERT_EQ(client.TryGetFolderList(W(served).c_str(), folders, files), 1);
    const std::string listed = N(files.GetString());
    EXPECT_TRUE(listed == "FileCopy_mine.tmp;kept.txt" || listed == "kept.txt;FileCopy_mine.tmp") << listed;

    // An original server lists it; the download leaves it behind.
    FolderPeer peer(served, {});
    CSocketFileClient original;
    ASSERT_EQ(original.Create("127.0.0.1", peer.port, "original"), 1);
    const std::string down = dir / "down";
    fs::create_directories(down);
    SocketFolderCopyFromServer(&original, W16("."), W(down).c_str(), 10000, nullptr, 0);
    EXPECT_EQ(Names(down), (std::vector<std::string>{"FileCopy_mine.tmp", "kept.txt"}));

    const std::string up = dir / "up";
    fs::create_directories(up);
    SocketFolderCopyToServer(&client, W(served).c_str(), W(up).c_str(), 10000, nullptr, 0);
    EXPECT_EQ(Names(up), (std::vector<std::string>{"FileCopy_mine.tmp", "kept.txt"}));
}

// A download removes the temporary files a day old in the folder it writes into, and
// leaves younger ones, which may be another copy's work in progress.
TEST(RemotePlacement, DownloadRemovesStaleTemporaryFiles) {
    TempFolder local, served;
    WriteFile(served / "src.bin", "fresh bytes");
    const std::string stale = local / "FileCopy_0ldLeft0vr.tmp", young = local / "FileCopy_y0ungW0rk1.tmp";
    WriteFile(stale, "left by a killed copy");
    WriteFile(young, "another copy at work");
    fs::last_write_time(fs::u8path(stale), fs::file_time_type::clock::now() - std::chrono::hours(25));
    fs::last_write_time(fs::u8path(young), fs::file_time_type::clock::now() - std::chrono::hours(23));
    Served server;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", server.port, "stale"), 1);
    EXPECT_EQ(
        SocketFileCopyFromServer(&client, W(served / "src.bin").c_str(), W(local / "dst.bin").c_str(), 0, nullptr, 0),
        1);
    EXPECT_EQ(Names(local.Path()), (std::vector<std::string>{"FileCopy_y0ungW0rk1.tmp", "dst.bin"}));
}

// The server removes the temporary files a day old beside a temporary file it opens for
// writing (a client's upload), since no client can see their age; any other open leaves
// them. Younger ones may be another upload at work.
TEST(RemotePlacement, ServerRemovesStaleTemporaryFilesOnUpload) {
    const struct {
        const char* name;
        const wchar16* mode;
        bool cleans;
    } kCases[] = {
        {"FileCopy_n3wUpl0ad1.tmp", W16("wb"), true},
        {"FileCopy_n3wUpl0ad1.tmp", W16("ab"), true},
        {"plain.txt", W16("wb"), false},
        {"FileCopy_n3wUpl0ad1.tmp", W16("rb"), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + N(c.mode));
        TempFolder served;
        const std::string stale = served / "FileCopy_0ldLeft0vr.tmp", young = served / "FileCopy_y0ungW0rk1.tmp";
        WriteFile(stale, "left by a killed upload");
        WriteFile(young, "another upload at work");
        WriteFile(served / c.name, "");
        fs::last_write_time(fs::u8path(stale), fs::file_time_type::clock::now() - std::chrono::hours(25));
        fs::last_write_time(fs::u8path(young), fs::file_time_type::clock::now() - std::chrono::hours(23));
        Served server;
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", server.port, "stale"), 1);
        ASSERT_EQ(client.OpenFile(W(served / c.name).c_str(), c.mode), 1);
        client.CloseFile();
        EXPECT_EQ(fs::exists(fs::u8path(stale)), !c.cleans);
        EXPECT_TRUE(fs::exists(fs::u8path(young)));
    }
}

// The same through a whole upload, whose temporary name the client draws.
TEST(RemotePlacement, UploadRemovesStaleTemporaryFilesOnTheServer) {
    TempFolder local, served;
    WriteFile(local / "src.bin", "fresh bytes");
    const std::string stale = served / "FileCopy_0ldLeft0vr.tmp";
    WriteFile(stale, "left by a killed upload");
    fs::last_write_time(fs::u8path(stale), fs::file_time_type::clock::now() - std::chrono::hours(25));
    Served server;
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", server.port, "stale"), 1);
    EXPECT_EQ(
        SocketFileCopyToServer(&client, W(local / "src.bin").c_str(), W(served / "dst.bin").c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(Names(served.Path()), (std::vector<std::string>{"dst.bin"}));
}

// A server that stops answering ends a copy after the caller's wait for one answer: the
// close and the delete that follow do not wait their own time-outs for it.
TEST(RemotePlacement, StalledCopyEndsWithinItsWait) {
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        TempFolder local, served;
        WriteFile(served / "src.bin", Pattern(2000));
        WriteFile(local / "src.bin", Pattern(2000));
        FolderPeer peer(served.Path(), {download ? "mute=13" : "mute=15"});
        CSocketFileClient client;
        ASSERT_EQ(client.Create("127.0.0.1", peer.port, "stalled"), 1);
        tagNETCOPYOPTIONS options{};
        options.idleTimeoutMs = 1000;
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = download
                                   ? SocketFileCopyFromServerChecked(&client, W16("src.bin"),
                                                                     W(local / "dst.bin").c_str(), &options, nullptr, 0)
                                   : SocketFileCopyToServerChecked(&client, W(local / "src.bin").c_str(),
                                                                   W16("dst.bin"), &options, nullptr, 0);
        EXPECT_EQ(result, NET_COPY_FAILED);
        // One wait of a second and the requests around it; a clean-up that waited its own
        // five seconds would pass this at once.
        EXPECT_LT(SecondsSince(start), 4.5);
        EXPECT_FALSE(fs::exists(local / "dst.bin"));
    }
}

// A copy slower than the caller's wait for one window but above the low-speed limit goes
// on window after window to its end.
TEST(RemotePlacement, LowSpeedLimitKeepsASteadyCopy) {
    TempFolder local, served;
    // One byte every 50 ms: 30 bytes take longer than the window of a second.
    WriteFile(served / "slow.bin", Pattern(30));
    FolderPeer peer(served.Path(), {"drip"});
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", peer.port, "steady"), 1);
    client.LimitLowSpeed(1, 1);
    EXPECT_EQ(SocketFileCopyFromServer(&client, W16("slow.bin"), W(local / "slow.bin").c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(ReadFile(local / "slow.bin"), Pattern(30));
}

// A server that answers every read with one byte keeps a copy alive for ever unless the
// low-speed limit ends it; the limit is off until it is set.
TEST(RemotePlacement, LowSpeedLimitEndsACrawl) {
    LogCapture log;
    TempFolder local, served;
    WriteFile(served / "small.bin", "abc");
    WriteFile(served / "big.bin", Pattern(100000));
    FolderPeer peer(served.Path(), {"drip"});
    CSocketFileClient client;
    ASSERT_EQ(client.Create("127.0.0.1", peer.port, "crawl"), 1);
    EXPECT_EQ(SocketFileCopyFromServer(&client, W16("small.bin"), W(local / "small.bin").c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(ReadFile(local / "small.bin"), "abc");

    client.LimitLowSpeed(1000, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketFileCopyFromServer(&client, W16("big.bin"), W(local / "big.bin").c_str(), 0, nullptr, 0), 0);
    EXPECT_LT(SecondsSince(start), 30.0);
    EXPECT_FALSE(fs::exists(local / "big.bin"));
    EXPECT_EQ(log.CountContaining("copy of big.bin moved under 1000 bytes/s for 1 s, given up"), 1u);

    client.LimitLowSpeed(0, 0);
    EXPECT_EQ(SocketFileCopyFromServer(&client, W16("small.bin"), W(local / "again.bin").c_str(), 0, nullptr, 0), 1);
}
