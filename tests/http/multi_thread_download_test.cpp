// CMultiThreadDownload against real nginx: blocks, resumption, pause, cancel and retry.
#include <norb/http.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/http/http_fixture.h"

using norb_test::PatternBytes;

namespace {

// Both listeners of a block: records results and progress, and can pause the download at
// its first piece.
class BlockWatcher : public INetFileCopyProgressListener, public IMultiThreadDownloadFailedListener {
public:
    // Set this and the limit before DownloadFile: the callback reads both on the downloading side,
    // while the tests write them without the mutex.
    CMultiThreadDownload* pauseAtFirstPiece = nullptr;
    uint64_t limit = 0;  // the speed limit named after every piece

    int32_t OnNetFileCopyProgress(uint64_t userValue, uint64_t copied, uint64_t total, double,
                                  uint64_t* pSpeedLimit) override {
        std::lock_guard<std::mutex> g(mMutex);
        // The limit arrives as 0 on each call, even when the previous piece set one, so a listener
        // that wants pacing has to name it again every time.
        EXPECT_EQ(*pSpeedLimit, 0u);
        mUser = userValue;
        mCopied.push_back(copied);
        mTotal = total;
        // The size is 1 just after the first push, so the pause is asked for once. It happens
        // before the notify and under the mutex, so a test woken by WaitPieces(1) can call
        // ResumeDownload knowing that the pause came first.
        if (pauseAtFirstPiece && mCopied.size() == 1) pauseAtFirstPiece->PauseDownload();
        *pSpeedLimit = limit;
        mChanged.notify_all();
        return 0;  // ignored: only a cancel stops a block
    }
    void OnBlockDownloadResult(uint64_t userValue, int32_t bSuccess) override {
        std::lock_guard<std::mutex> g(mMutex);
        mUser = userValue;
        mResults.push_back(bSuccess);
        mChanged.notify_all();
    }

    // Waits (up to a minute) until count results have arrived.
    bool WaitResults(size_t count) {
        // The predicate is checked before sleeping, so a result that arrived earlier is not
        // missed. A timeout returns false, which the tests turn into a failure instead of a hang.
        std::unique_lock<std::mutex> g(mMutex);
        return mChanged.wait_for(g, std::chrono::seconds(60), [&] { return mResults.size() >= count; });
    }
    bool WaitPieces(size_t count) {
        std::unique_lock<std::mutex> g(mMutex);
        return mChanged.wait_for(g, std::chrono::seconds(60), [&] { return mCopied.size() >= count; });
    }
    // Returns a copy made under the lock, because a block that is still running may append while
    // the test compares.
    std::vector<int32_t> Results() {
        std::lock_guard<std::mutex> g(mMutex);
        return mResults;
    }
    std::vector<uint64_t> Copied() {
        std::lock_guard<std::mutex> g(mMutex);
        return mCopied;
    }
    uint64_t Total() {
        std::lock_guard<std::mutex> g(mMutex);
        return mTotal;
    }
    uint64_t User() {
        std::lock_guard<std::mutex> g(mMutex);
        return mUser;
    }

private:
    // Guards the four fields below it, which callbacks write while the test thread reads them
    // through the accessors.
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int32_t> mResults;
    std::vector<uint64_t> mCopied;
    uint64_t mTotal = 0;
    uint64_t mUser = 0;
};

// Creates the file at its full size before a download, which opens an existing file and fails
// without one. The part added by ftruncate reads as zeros, so bytes that a block did not write can
// be told from the pattern. The assertions return from this helper only, not from the calling
// test.
void MakeLocalFile(const std::string& path, uint64_t size) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
}

// The end is exclusive: 1000 to 3000 is a block of 2000 bytes. The copied size starts at 0, so a
// test of resumption has to set it after this call.
void FillBlock(tagMTDOWNLOAD_BLOCK* block, const std::string& url, const std::string& local, int64_t start,
               int64_t end) {
    block->url.Set(url.c_str());
    block->localPath.Set(local.c_str());
    block->startPos = start;
    block->endPos = end;
    block->copiedSize = 0;
}

class MultiThreadDownload : public HttpServersTest {};

// Per-thread state released only as its thread ends, as TLS libraries keep theirs; the
// release takes a while, so that an owner which does not wait for the whole exit sees it
// still pending.
std::atomic<int> gThreadStatesReleased{0};
struct SlowThreadState {
    bool used = false;
    ~SlowThreadState() {
        // Threads that did not mark their state neither sleep nor count, so the counter reflects
        // just the threads that ran a ThreadStateWatcher callback.
        if (!used) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Counted after the sleep, so an owner that returns too early still reads the old number.
        gThreadStatesReleased.fetch_add(1);
    }
};
thread_local SlowThreadState tBlockThreadState;

class ThreadStateWatcher : public BlockWatcher {
public:
    int32_t OnNetFileCopyProgress(uint64_t userValue, uint64_t copied, uint64_t total, double speed,
                                  uint64_t* pSpeedLimit) override {
        // The flag has to be set inside the callback, because that is what reaches the copy
        // belonging to the block's own thread. The base class then records the piece as usual.
        tBlockThreadState.used = true;
        return BlockWatcher::OnNetFileCopyProgress(userValue, copied, total, speed, pSpeedLimit);
    }
};

TEST_F(MultiThreadDownload, FourBlocksMakeTheWholeFile) {
    TempFolder dir;
    const std::string local = dir / "whole.bin";
    MakeLocalFile(local, kBig);
    constexpr int kBlocks = 4;
    tagMTDOWNLOAD_BLOCK blocks[kBlocks];
    BlockWatcher watchers[kBlocks];
    // Declared last and therefore destroyed first, while the blocks and watchers whose addresses
    // were handed over still exist.
    CMultiThreadDownload downloads[kBlocks];
    const int64_t step = static_cast<int64_t>(kBig) / kBlocks;
    for (int i = 0; i < kBlocks; ++i) {
        // The last block ends at the file size and not at a multiple of step, so it takes the
        // remainder of the division. With 10 bytes and 4 blocks, step would be 2 and the blocks
        // 0-2, 2-4, 4-6 and 6-10.
        FillBlock(&blocks[i], sNginx->Url("/big.bin"), local, i * step,
                  i == kBlocks - 1 ? static_cast<int64_t>(kBig) : (i + 1) * step);
        // A first argument of 0 returns while the block is still downloading; 1 waits for the end.
        // The user value 100 + i differs per block, which shows that each listener hears from its
        // own download.
        downloads[i].DownloadFile(0, &blocks[i], 65536, &watchers[i], &watchers[i], 100 + i);
        EXPECT_EQ(downloads[i].IsDownloadingStart(), 1);
    }
    for (int i = 0; i < kBlocks; ++i) {
        ASSERT_TRUE(watchers[i].WaitResults(1));
        EXPECT_EQ(watchers[i].Results(), std::vector<int32_t>{1});
        EXPECT_EQ(watchers[i].User(), static_cast<uint64_t>(100 + i));
        const uint64_t total = static_cast<uint64_t>(blocks[i].endPos - blocks[i].startPos);
        EXPECT_EQ(watchers[i].Total(), total);
        EXPECT_EQ(watchers[i].Copied().back(), total);
        EXPECT_EQ(watchers[i].Copied().front(), 65536u);
        EXPECT_EQ(downloads[i].IsDownloadingStart(), 1);  // until cancelled or waited for
        downloads[i].CancelDownload();
        EXPECT_EQ(downloads[i].IsDownloadingStart(), 0);
        // The block is read after the cancel, when its thread has ended and no longer writes to
        // it.
        EXPECT_EQ(blocks[i].copiedSize, total);
        EXPECT_EQ(blocks[i].speed, 0.0);
        // Cancelling a finished block must not report a second result.
        EXPECT_EQ(watchers[i].Results().size(), 1u);
    }
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kBig));
}

TEST_F(MultiThreadDownload, ResumesFromTheCopiedSize) {
    TempFolder dir;
    const std::string local = dir / "resume.bin";
    MakeLocalFile(local, 3000);
    const size_t earlier = Requests("/ten.bin").size();
    tagMTDOWNLOAD_BLOCK block;
    FillBlock(&block, sNginx->Url("/ten.bin"), local, 1000, 3000);
    block.copiedSize = 500;
    BlockWatcher watcher;
    CMultiThreadDownload download;
    download.DownloadFile(1, &block, 0, &watcher, &watcher, 7);
    EXPECT_EQ(download.IsDownloadingStart(), 0);
    EXPECT_EQ(watcher.Results(), std::vector<int32_t>{1});
    EXPECT_EQ(watcher.Copied(), std::vector<uint64_t>{2000});  // one piece: the read size defaults to 512 KiB
    EXPECT_EQ(watcher.Total(), 2000u);
    EXPECT_EQ(mLog.CountContaining("[I]=> StartPos = 1000, Copied Size = 500, total need=2000!!\r\n"), 1u);
    const std::vector<uint8_t> bytes = norb_test::ReadWholeFile(local);
    ASSERT_EQ(bytes.size(), 3000u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1500), std::vector<uint8_t>(1500, 0));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1500, bytes.end()), PatternBytes(1500, 1500));
    const std::vector<std::string> all = Requests("/ten.bin");
    ASSERT_GT(all.size(), earlier);
    EXPECT_EQ(all.back(), "/ten.bin bytes=1500- 206");

    // A complete block opens nothing, and reports success: a caller who waits for every
    // block to report is not left waiting for it.
    mLog.Clear();
    download.DownloadFile(1, &block, 0, &watcher, &watcher, 7);
    EXPECT_EQ(watcher.Results(), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(mLog.CountContaining("CHttpFileClient::OpenFile"), 0u);
    EXPECT_EQ(Requests("/ten.bin").size(), all.size());
}

TEST_F(MultiThreadDownload, BlockOfAnotherVersionFailsWithNothingWritten) {
    TempFolder dir;
    const std::string local = dir / "versioned.bin";
    MakeLocalFile(local, 3000);
    tagMTDOWNLOAD_BLOCK block;
    FillBlock(&block, sScripted->Url("/versioned/etag/3000/block"), local, 1000, 3000);
    BlockWatcher watcher;
    CMultiThreadDownload download;
    download.RequireFileValidator("\"v1\"");
    download.DownloadFile(1, &block, 0, &watcher, &watcher, 7);
    EXPECT_EQ(watcher.Results(), std::vector<int32_t>{1});
    std::vector<uint8_t> first = PatternBytes(1000, 2000);
    for (uint8_t& b : first) b ^= 0x5B;
    EXPECT_EQ(norb_test::ReadWholeFile(local), [&] {
        std::vector<uint8_t> whole(1000, 0);
        whole.insert(whole.end(), first.begin(), first.end());
        return whole;
    }());

    // The file is version 2 now: an attempt for version 1 fails and writes nothing.
    CBaseBuffer answer;
    ASSERT_EQ(PerformHttpGetCommand(sScripted->Url("/bump/block").c_str(), nullptr, nullptr, nullptr, 0, nullptr,
                                    nullptr, 0, 0, nullptr, nullptr, nullptr, &answer),
              1);
    MakeLocalFile(local, 3000);
    block.copiedSize = 0;
    download.DownloadFile(1, &block, 0, &watcher, &watcher, 7);
    EXPECT_EQ(watcher.Results(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(block.copiedSize, 0u);
    EXPECT_EQ(norb_test::ReadWholeFile(local), std::vector<uint8_t>(3000, 0));
}

TEST_F(MultiThreadDownload, PauseHoldsTheBlockAndCancelEndsItSilently) {
    CMultiThreadDownload idle;
    idle.PauseDownload();  // nothing started: nothing happens
    idle.ResumeDownload();
    EXPECT_EQ(idle.IsDownloadingStart(), 0);

    TempFolder dir;
    const std::string local = dir / "paused.bin";
    MakeLocalFile(local, kBig);
    {
        tagMTDOWNLOAD_BLOCK block;
        FillBlock(&block, sNginx->Url("/big.bin"), local, 0, static_cast<int64_t>(kBig));
        BlockWatcher watcher;
        CMultiThreadDownload download;
        watcher.pauseAtFirstPiece = &download;
        download.DownloadFile(0, &block, 65536, &watcher, &watcher, 1);
        ASSERT_TRUE(watcher.WaitPieces(1));
        // Without this call the block would stay held after its first piece and the wait below
        // would run into its timeout.
        download.ResumeDownload();
        ASSERT_TRUE(watcher.WaitResults(1));
        EXPECT_EQ(watcher.Results(), std::vector<int32_t>{1});
        download.CancelDownload();
        EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kBig));
    }
    {
        tagMTDOWNLOAD_BLOCK block;
        FillBlock(&block, sNginx->Url("/big.bin"), local, 0, static_cast<int64_t>(kBig));
        BlockWatcher watcher;
        CMultiThreadDownload download;
        watcher.pauseAtFirstPiece = &download;
        download.DownloadFile(0, &block, 65536, &watcher, &watcher, 1);
        ASSERT_TRUE(watcher.WaitPieces(1));
        // Cleared while the block is held, so the counts and the last line below belong to the
        // cancel alone.
        mLog.Clear();
        download.CancelDownload();  // returns once the paused thread has left
        EXPECT_EQ(download.IsDownloadingStart(), 0);
        EXPECT_EQ(watcher.Results().size(), 0u);
        // Exactly one piece of 65536 bytes: nothing more was copied between the pause and the
        // cancel.
        EXPECT_EQ(block.copiedSize, 65536u);
        EXPECT_EQ(mLog.CountContaining("[I]=> force stopping!!\r\n"), 1u);
        // Being the last line shows that the block's thread logged nothing after the cancel had
        // finished.
        EXPECT_EQ(mLog.Lines().back(), "[I]=> CancelDownload ---!!\r\n");
    }
}

// The listener names the limit after each piece; it holds for the first piece as well.
TEST_F(MultiThreadDownload, SpeedLimitHoldsFromTheFirstPiece) {
    TempFolder dir;
    const std::string local = dir / "paced.bin";
    MakeLocalFile(local, kBig);
    tagMTDOWNLOAD_BLOCK block;
    FillBlock(&block, sNginx->Url("/big.bin"), local, 0, static_cast<int64_t>(kBig));
    BlockWatcher watcher;
    // In bytes per second: a piece of 524288 bytes at 4000000 takes 131 ms, so three take 393 ms,
    // the lower bound checked below.
    watcher.limit = 4000000;
    CMultiThreadDownload download;
    // Taken before the start so that the first piece is inside the measured time; the end is taken
    // before the cancel, whose own wait must not help to reach the bound.
    const auto start = std::chrono::steady_clock::now();
    download.DownloadFile(0, &block, 0, &watcher, &watcher, 1);
    ASSERT_TRUE(watcher.WaitResults(1));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    download.CancelDownload();
    EXPECT_EQ(watcher.Results(), std::vector<int32_t>{1});
    // Three whole pieces of 512 KiB, each worth 131 ms at the limit.
    EXPECT_GE(ms.count(), 3 * 0x80000 * 1000 / 4000000);
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kBig));
}

TEST_F(MultiThreadDownload, CancelReturnsOnceTheBlockThreadHasEndedWithItsThreadState) {
    TempFolder dir;
    const std::string local = dir / "state.bin";
    MakeLocalFile(local, kTen);
    tagMTDOWNLOAD_BLOCK block;
    FillBlock(&block, sNginx->Url("/ten.bin"), local, 0, static_cast<int64_t>(kTen));
    ThreadStateWatcher watcher;
    CMultiThreadDownload download;
    // The counter belongs to the whole process, so the test compares against its value before the
    // download.
    const int before = gThreadStatesReleased.load();
    download.DownloadFile(0, &block, 0, &watcher, &watcher, 5);
    // The result is reported while the thread is still running; its state is released later and
    // takes 300 ms. A cancel that waited for the result alone would return with the counter
    // unchanged.
    ASSERT_TRUE(watcher.WaitResults(1));
    download.CancelDownload();
    // A process that ends right after the cancel must not lose what the thread releases.
    EXPECT_EQ(gThreadStatesReleased.load(), before + 1);
}

TEST_F(MultiThreadDownload, FailedAttemptIsRetriedFiveSecondsLater) {
    TempFolder dir;
    const std::string local = dir / "late.bin";
    tagMTDOWNLOAD_BLOCK block;
    FillBlock(&block, sNginx->Url("/ten.bin"), local, 0, static_cast<int64_t>(kTen));
    BlockWatcher watcher;
    CMultiThreadDownload download;
    // The local file is deliberately absent, so the first attempt fails when opening it, and the
    // block stays alive for another attempt.
    download.DownloadFile(0, &block, 0, &watcher, &watcher, 3);
    ASSERT_TRUE(watcher.WaitResults(1));
    EXPECT_EQ(watcher.Results(), std::vector<int32_t>{0});
    EXPECT_EQ(mLog.CountContaining("local file(" + local + ") open failed, err is:" + MissingPathText(false) + "\r\n"),
              1u);
    MakeLocalFile(local, kTen);  // the retry finds it
    ASSERT_TRUE(watcher.WaitResults(2));
    // Both results are kept in order: the failure was reported once and did not end the download.
    EXPECT_EQ(watcher.Results(), (std::vector<int32_t>{0, 1}));
    download.CancelDownload();
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kTen));

    // A waited download makes one attempt: a failure comes back at once, with no retry.
    tagMTDOWNLOAD_BLOCK missing;
    FillBlock(&missing, sNginx->Url("/missing.bin"), local, 0, 100);
    BlockWatcher once;
    mLog.Clear();
    // The same object is used again after its cancel, now waiting, with a watcher of its own so
    // that the earlier results do not mix in.
    download.DownloadFile(1, &missing, 0, &once, &once, 4);
    EXPECT_EQ(download.IsDownloadingStart(), 0);
    EXPECT_EQ(once.Results(), std::vector<int32_t>{0});
    EXPECT_EQ(mLog.CountContaining("NetFile(" + sNginx->Url("/missing.bin") + ") open failed\r\n"), 1u);
}

// Records why each failed attempt failed, from the result listener.
class FailureWatcher : public BlockWatcher {
public:
    CMultiThreadDownload* download = nullptr;
    std::vector<tagHTTPDOWNLOAD_FAILURE> failures;
    void OnBlockDownloadResult(uint64_t userValue, int32_t bSuccess) override {
        tagHTTPDOWNLOAD_FAILURE failure{};
        EXPECT_EQ(download->GetLastAttemptFailure(&failure), bSuccess ? 0 : 1);
        if (!bSuccess) failures.push_back(failure);
        BlockWatcher::OnBlockDownloadResult(userValue, bSuccess);
    }
};

// With a retry policy a failing block waits longer after each failure and gives up after
// the limit; its listener learns the reason of every failure.
TEST_F(MultiThreadDownload, RetryPolicyBacksOffAndGivesUp) {
    TempFolder dir;
    const std::string local = dir / "flaky.bin";
    MakeLocalFile(local, kTen);
    struct Case {
        int failures;    // 503 answers before the server serves
        uint32_t limit;  // failed attempts in a row that end the download
        std::vector<int32_t> results;
    };
    const Case cases[] = {{2, 3, {0, 0, 1}}, {5, 3, {0, 0, 0}}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        const std::string url =
            sScripted->Url("/flaky/" + std::to_string(c.failures) + "/10000/retry" + std::to_string(round++));
        tagMTDOWNLOAD_BLOCK block;
        FillBlock(&block, url, local, 0, static_cast<int64_t>(kTen));
        FailureWatcher watcher;
        CMultiThreadDownload download;
        watcher.download = &download;
        download.SetRetryPolicy(c.limit, 20);
        const auto start = std::chrono::steady_clock::now();
        download.DownloadFile(0, &block, 0, &watcher, &watcher, 9);
        ASSERT_TRUE(watcher.WaitResults(c.results.size()));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Pauses of 20 and 40 ms after the first two failures; none after the last.
        EXPECT_GE(ms.count(), 60);
        download.CancelDownload();
        EXPECT_EQ(watcher.Results(), c.results);
        for (const tagHTTPDOWNLOAD_FAILURE& failure : watcher.failures) {
            EXPECT_EQ(failure.reason, NORB_DOWNLOAD_HTTP);
            EXPECT_EQ(failure.httpStatus, 503);
            EXPECT_STREQ(failure.text, "HTTP response 503");
        }
        if (c.results.back() == 1) {
            EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kTen));
        }
    }
}

// A block whose place in the local file cannot be reached or written fails; a download
// without listeners or without a block runs quietly.
TEST_F(MultiThreadDownload, BlockThatCannotBeWrittenFails) {
    TempFolder dir;
    const std::string local = dir / "local.bin";
    MakeLocalFile(local, kTen);
    struct Case {
        std::string path;
        int64_t start, end;
        std::string line;  // in the log, empty: none
    };
    std::vector<Case> cases = {{local, -5, 5, "local file(" + local + ") seek failed, err is:"}};
#if !defined(_WIN32)
    // Every write to it fails with a full device.
    cases.push_back({"/dev/full", 0, 100, ""});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        mLog.Clear();
        tagMTDOWNLOAD_BLOCK block;
        FillBlock(&block, sNginx->Url("/ten.bin"), c.path, c.start, c.end);
        BlockWatcher watcher;
        CMultiThreadDownload download;
        download.DownloadFile(1, &block, 0, &watcher, &watcher, 0);
        EXPECT_EQ(watcher.Results(), std::vector<int32_t>{0});
        EXPECT_EQ(block.copiedSize, 0u);
        if (!c.line.empty()) {
            EXPECT_EQ(mLog.CountContaining(c.line), 1u);
        }
    }

    tagMTDOWNLOAD_BLOCK block;
    FillBlock(&block, sNginx->Url("/ten.bin"), local, 0, static_cast<int64_t>(kTen));
    CMultiThreadDownload download;
    download.DownloadFile(1, &block, 0, nullptr, nullptr, 0);
    EXPECT_EQ(block.copiedSize, kTen);
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kTen));
    download.DownloadFile(1, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_EQ(download.IsDownloadingStart(), 0);
}

}  // namespace
