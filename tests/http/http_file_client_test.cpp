// CHttpFileClient and HttpFileCopyFromServer against real nginx and scripted servers.
#include <norb/http.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/http/http_fixture.h"

using norb_test::PatternBytes;

namespace {

int32_t Open(CHttpFileClient& client, const std::string& url) {
    return client.OpenFile(url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr,
                           nullptr);
}

int32_t Copy(CHttpFileClient& client, const std::string& url, const std::string& local, uint64_t timeoutMs,
             INetFileCopyProgressListener* listener) {
    return HttpFileCopyFromServer(&client, url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                  nullptr, nullptr, local.c_str(), timeoutMs, listener, 42);
}

std::vector<uint8_t> Continue(CHttpFileClient& client, uint32_t length, uint64_t timeoutMs = 0) {
    std::vector<uint8_t> out(length);
    out.resize(client.ReadFile_Continue(out.data(), length, timeoutMs));
    return out;
}

std::vector<uint8_t> Part(CHttpFileClient& client, uint32_t length, uint64_t timeoutMs = 0) {
    std::vector<uint8_t> out(length);
    out.resize(client.ReadFile_Part(out.data(), length, timeoutMs));
    return out;
}

// The bytes of version `version` of the scripted server's /versioned files.
std::vector<uint8_t> VersionedBytes(int version, uint64_t offset, size_t length) {
    std::vector<uint8_t> bytes = PatternBytes(offset, length);
    for (uint8_t& b : bytes) b ^= static_cast<uint8_t>(version * 0x5B);
    return bytes;
}

std::string Validator(CHttpFileClient& client) {
    char text[128] = {0};
    const uint32_t length = client.GetFileValidator(text, sizeof text);
    EXPECT_EQ(length, strlen(text));
    return text;
}

// Makes the scripted server's file `key` one version newer.
void Bump(const std::string& url) {
    CBaseBuffer answer;
    ASSERT_EQ(PerformHttpGetCommand(url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                    nullptr, &answer),
              1);
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Records every progress call; can stop the copy or set a speed limit.
class Progress : public INetFileCopyProgressListener {
public:
    struct Call {
        uint64_t user, copied, total;
    };
    std::vector<Call> calls;
    int32_t answer = 1;
    uint64_t limit = 0;

    int32_t OnNetFileCopyProgress(uint64_t userValue, uint64_t copied, uint64_t total, double speed,
                                  uint64_t* pSpeedLimit) override {
        EXPECT_GE(speed, 0.0);
        EXPECT_EQ(*pSpeedLimit, 0u);
        calls.push_back({userValue, copied, total});
        *pSpeedLimit = limit;
        return answer;
    }
};

class HttpFileClient : public HttpServersTest {
protected:
    size_t ReadThreadStarts() { return mLog.CountContaining("thread create success"); }
};

TEST_F(HttpFileClient, SeekKeepsThePositionInsideTheFile) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sNginx->Url("/small.bin")), 1);
    EXPECT_EQ(client.GetFileSize(), kSmall);
    struct Case {
        int64_t offset;
        int32_t origin;
        int64_t expected;
    };
    const std::vector<Case> cases = {{-10, 2, 990}, {10, 2, 1000}, {500, 0, 500}, {-600, 1, 0},        {5000, 0, 1000},
                                     {-1, 0, 0},    {123, 7, 0},   {300, 1, 300}, {INT64_MAX, 1, 1000}};
    for (const Case& c : cases) {
        EXPECT_EQ(client.SeekFile(c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
        EXPECT_EQ(client.GetFilePos(), static_cast<uint64_t>(c.expected));
    }
    // Without an announced size nothing holds the position back.
    ASSERT_EQ(Open(client, sScripted->Url("/nolength/700")), 1);
    EXPECT_EQ(client.GetFileSize(), 0u);
    EXPECT_EQ(client.GetFilePos(), 0u);
    EXPECT_EQ(client.SeekFile(5000, 0), 5000);
    client.CloseFile();
    EXPECT_EQ(client.GetFilePos(), 0u);
    EXPECT_EQ(client.GetFileSize(), 0u);
}

TEST_F(HttpFileClient, ContinuousReadsShareOneTransferUntilASeekMoves) {
    const size_t earlier = Requests("/ten.bin").size();
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sNginx->Url("/ten.bin")), 1);
    mLog.Clear();
    EXPECT_EQ(Continue(client, 10), PatternBytes(0, 10));
    EXPECT_EQ(client.SeekFile(10, 0), 10);  // where it already is
    EXPECT_EQ(Continue(client, 10), PatternBytes(10, 10));
    EXPECT_EQ(ReadThreadStarts(), 1u);

    EXPECT_EQ(client.SeekFile(5000, 0), 5000);
    EXPECT_EQ(Continue(client, 100), PatternBytes(5000, 100));
    EXPECT_EQ(client.GetFilePos(), 5100u);
    EXPECT_EQ(ReadThreadStarts(), 2u);
    client.CloseFile();

    const std::vector<std::string> all = Requests("/ten.bin");
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(earlier), all.end()),
              (std::vector<std::string>{"/ten.bin - 200", "/ten.bin - 200", "/ten.bin bytes=5000- 206"}));
}

TEST_F(HttpFileClient, ContinuousReadStopsAtTheEnd) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sNginx->Url("/small.bin")), 1);
    client.SeekFile(950, 0);
    mLog.Clear();
    EXPECT_EQ(Continue(client, 100), PatternBytes(950, 50));
    EXPECT_EQ(mLog.CountContaining("[I]=> CHttpFileClient::ReadFile_Continue: curpos=950, readlen=50\r\n"), 1u);
    EXPECT_EQ(Continue(client, 100).size(), 0u);

    // The whole of a larger file in pieces, and a body without a size up to its end.
    ASSERT_EQ(Open(client, sNginx->Url("/data.bin")), 1);
    std::vector<uint8_t> all;
    while (all.size() < kData) {
        const std::vector<uint8_t> piece = Continue(client, 65536);
        ASSERT_FALSE(piece.empty());
        all.insert(all.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(all, PatternBytes(0, kData));
    EXPECT_GE(client.GetRealTimeDownloadSpeedKBPS(), 0.0);

    ASSERT_EQ(Open(client, sScripted->Url("/nolength/600")), 1);
    EXPECT_EQ(Continue(client, 1000), PatternBytes(0, 600));  // time-out 0: until the body ends
    client.CloseFile();
    EXPECT_EQ(client.GetTotalAvgDownloadSpeedKBPS(), 0.0);
}

TEST_F(HttpFileClient, TimedOutReadReturnsWhatArrivedAndTheTransferGoesOn) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sScripted->Url("/stall/1000")), 1);
    EXPECT_EQ(Continue(client, 4000, 300), PatternBytes(0, 1000));
    EXPECT_EQ(client.GetFilePos(), 1000u);
    mLog.Clear();
    EXPECT_EQ(Continue(client, 4000, 100).size(), 0u);
    EXPECT_EQ(ReadThreadStarts(), 0u);  // the same transfer still waits for data
    EXPECT_EQ(client.CloseFile(), 1);
}

TEST_F(HttpFileClient, StalledTransferEndsAfterThirtySecondsWithoutData) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sScripted->Url("/stall/1000")), 1);
    EXPECT_EQ(Continue(client, 4000), PatternBytes(0, 1000));
    EXPECT_EQ(mLog.CountContaining("[I]=> CHttpFileClient::OnHttpDataProgressCallback: transer timeout....\r\n"), 1u);
}

TEST_F(HttpFileClient, SpeedLimitPausesTheReader) {
    CHttpFileClient client;
    client.LimitReadSpeed(1);  // dropped by the open: otherwise the read below would pause 500 s
    ASSERT_EQ(Open(client, sNginx->Url("/small.bin")), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Continue(client, 500).size(), 500u);
    EXPECT_LT(MsSince(start), 100000);

    client.LimitReadSpeed(1000);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Continue(client, 500).size(), 500u);
    EXPECT_GE(MsSince(start), 500);
    start = std::chrono::steady_clock::now();
    client.SeekFile(0, 0);
    EXPECT_EQ(Part(client, 250).size(), 250u);
    EXPECT_GE(MsSince(start), 250);
}

TEST_F(HttpFileClient, RangeReadsMoveThePositionAndMixWithContinuousReads) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sNginx->Url("/ten.bin")), 1);
    client.SeekFile(100, 0);
    EXPECT_EQ(Part(client, 50), PatternBytes(100, 50));
    EXPECT_EQ(client.GetFilePos(), 150u);
    EXPECT_GT(client.GetTotalAvgDownloadSpeedKBPS(), 0.0);
    client.SeekFile(9990, 0);
    EXPECT_EQ(Part(client, 50), PatternBytes(9990, 10));
    EXPECT_EQ(Part(client, 50).size(), 0u);

    client.SeekFile(0, 0);
    EXPECT_EQ(Continue(client, 10), PatternBytes(0, 10));
    EXPECT_EQ(Part(client, 10), PatternBytes(10, 10));  // ends the read-ahead transfer first
    EXPECT_EQ(Continue(client, 10), PatternBytes(20, 10));
    client.CloseFile();
    EXPECT_EQ(Part(client, 10).size(), 0u);
}

TEST_F(HttpFileClient, CancelledRangeReadReportsNothing) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sScripted->Url("/slow/200000")), 1);
    client.SeekFile(10, 0);
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done) {
            client.CancelRead();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(Part(client, 100000).size(), 0u);
    done = true;
    canceller.join();
    EXPECT_EQ(client.GetFilePos(), 10u);
}

// Whether the reader is already waiting or only about to read when the close comes,
// it returns without data it should not have, and the close waits for it.
TEST_F(HttpFileClient, PrepareCloseReleasesABlockedReader) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sScripted->Url("/stall/1000")), 1);
    EXPECT_EQ(Continue(client, 1000), PatternBytes(0, 1000));
    std::atomic<bool> entered{false};
    std::vector<uint8_t> got;
    std::thread reader([&] {
        entered = true;
        got = Continue(client, 4000);  // no time-out: only the close ends it
    });
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.PrepareClose();
    reader.join();
    EXPECT_EQ(got.size(), 0u);
    EXPECT_EQ(Continue(client, 10).size(), 0u);  // everything gives up until the next open
    EXPECT_EQ(client.CloseFile(), 1);
    ASSERT_EQ(Open(client, sNginx->Url("/small.bin")), 1);
    EXPECT_EQ(Continue(client, 10), PatternBytes(0, 10));
}

TEST_F(HttpFileClient, CloseFromAnotherThreadEndsAWaitingReader) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sScripted->Url("/stall/1000")), 1);
    EXPECT_EQ(Continue(client, 1000), PatternBytes(0, 1000));
    std::atomic<bool> entered{false};
    uint32_t got = 1;
    std::thread reader([&] {
        entered = true;
        std::vector<uint8_t> buffer(4000);
        got = client.ReadFile_Continue(buffer.data(), 4000, 0);
    });
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.CloseFile(), 1);
    reader.join();
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(client.GetFileSize(), 0u);
}

TEST_F(HttpFileClient, ValidatorIsTheStrongETagElseTheDate) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sScripted->Url("/versioned/etag/1000/names")), 1);
    EXPECT_EQ(Validator(client), "\"v1\"");
    char cut[3] = {0};
    EXPECT_EQ(client.GetFileValidator(cut, sizeof cut), 4u);
    EXPECT_STREQ(cut, "\"v");
    ASSERT_EQ(Open(client, sScripted->Url("/versioned/date/1000/names")), 1);
    EXPECT_EQ(Validator(client), "Tue, 14 Nov 2023 23:13:20 GMT");
    ASSERT_EQ(Open(client, sNginx->Url("/ten.bin")), 1);
    EXPECT_EQ(Validator(client).front(), '"');
    ASSERT_EQ(Open(client, sScripted->Url("/nolength/10")), 1);
    EXPECT_EQ(Validator(client), "");
    client.CloseFile();
    EXPECT_EQ(Validator(client), "");
}

// An interim answer's validator is not the file's, and tabs around a value do not hide it.
TEST_F(HttpFileClient, ValidatorSurvivesInterimAnswersAndOddHeaderLines) {
    CHttpFileClient client;
    client.RequireFileValidator("\"final\"");
    ASSERT_EQ(Open(client, sScripted->Url("/interim")), 1);
    EXPECT_EQ(Validator(client), "\"final\"");
    EXPECT_EQ(Continue(client, 100), PatternBytes(0, 100));
    client.RequireFileValidator(nullptr);
    ASSERT_EQ(Open(client, sScripted->Url("/oddheaders")), 1);
    EXPECT_EQ(Validator(client), "\"tabbed\"");
    EXPECT_EQ(client.GetFileSize(), 100u);
}

// A server that names no validator of the required kind cannot be told apart: it passes.
// A validator that would add header lines of its own fails the open.
TEST_F(HttpFileClient, RequiredValidatorPassesWhereNoneIsNamedAndMustBeOneLine) {
    for (const char* validator : {"\"v1\"", "Tue, 14 Nov 2023 23:13:20 GMT"}) {
        SCOPED_TRACE(validator);
        CHttpFileClient client;
        client.RequireFileValidator(validator);
        ASSERT_EQ(Open(client, sScripted->Url("/nolength/10")), 1);
        EXPECT_EQ(Continue(client, 10), PatternBytes(0, 10));
    }
    for (const char* validator : {"\"v1\"\r\nX-Injected: yes", "\"v1\x7f\""}) {
        CHttpFileClient client;
        client.RequireFileValidator(validator);
        EXPECT_EQ(Open(client, sScripted->Url("/versioned/etag/1000/one-line")), 0);
        EXPECT_EQ(client.GetFileSize(), 0u);
    }
}

TEST_F(HttpFileClient, RequiredVersionHoldsForEveryOpenAndTransfer) {
    for (const char* kind : {"etag", "date"}) {
        SCOPED_TRACE(kind);
        const std::string key = std::string("required-") + kind;
        const std::string url = sScripted->Url("/versioned/" + std::string(kind) + "/100000/" + key);
        CHttpFileClient client;
        ASSERT_EQ(Open(client, url), 1);
        const std::string first = Validator(client);
        client.RequireFileValidator(first.c_str());
        ASSERT_EQ(Open(client, url), 1);
        EXPECT_EQ(Continue(client, 1000), VersionedBytes(1, 0, 1000));

        // The file changes while it is open: no byte of the new version is delivered, from
        // the start (the answer's validator) or from an offset (If-Range gets the whole file).
        Bump(sScripted->Url("/bump/" + key));
        client.SeekFile(0, 0);
        EXPECT_EQ(Continue(client, 1000).size(), 0u);
        client.SeekFile(5000, 0);
        EXPECT_EQ(Continue(client, 1000).size(), 0u);
        EXPECT_EQ(Part(client, 1000).size(), 0u);
        EXPECT_GE(mLog.CountContaining("the file changed on the server: "), 1u);

        // Opening it again finds the other version and fails, saying so.
        EXPECT_EQ(Open(client, url), 0);
        char text[256];
        EXPECT_EQ(GetHttpLastError(nullptr, nullptr, text, sizeof text), 1);

        // Without the requirement the new version reads as any file does.
        client.RequireFileValidator(nullptr);
        ASSERT_EQ(Open(client, url), 1);
        const std::string second = Validator(client);
        EXPECT_NE(second, first);
        EXPECT_EQ(std::string(text), "the file changed on the server: " + second + " instead of " + first);
        client.SeekFile(5000, 0);
        EXPECT_EQ(Part(client, 1000), VersionedBytes(2, 5000, 1000));
    }
}

TEST_F(HttpFileClient, LowSpeedLimitEndsADrip) {
    CHttpFileClient client;
    // One byte every 0.2 s, below 100 bytes per second for a second.
    client.LimitLowSpeed(100, 1);
    ASSERT_EQ(Open(client, sScripted->Url("/drip/100000")), 1);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> got = Continue(client, 1000);
    EXPECT_LT(got.size(), 1000u);
    EXPECT_EQ(got, PatternBytes(0, got.size()));
    // The transfer is over, and no new one starts until the file is opened again.
    EXPECT_EQ(Continue(client, 1000).size(), 0u);
    EXPECT_LT(MsSince(start), 20000);
}

// A limit needs both a rate and a time: without one of them a slow body arrives whole.
TEST_F(HttpFileClient, LowSpeedLimitWithoutRateOrTimeLimitsNothing) {
    const std::vector<std::pair<uint32_t, uint32_t>> limits = {{1000000, 0}, {0, 1}};
    for (const auto& limit : limits) {
        CHttpFileClient client;
        client.LimitLowSpeed(limit.first, limit.second);
        ASSERT_EQ(Open(client, sScripted->Url("/slow/20000")), 1);
        std::vector<uint8_t> got;
        while (got.size() < 20000) {
            const std::vector<uint8_t> piece = Continue(client, 20000);
            ASSERT_FALSE(piece.empty()) << limit.first << " bytes/s for " << limit.second << " s";
            got.insert(got.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(got, PatternBytes(0, 20000));
    }
}

// Reads without room, before an open or at the end deliver nothing; every form of the
// time-out waits for the data.
TEST_F(HttpFileClient, ReadsWithoutRoomOrFileDeliverNothing) {
    CHttpFileClient client;
    uint8_t bytes[16];
    EXPECT_EQ(client.ReadFile_Continue(bytes, sizeof bytes, 0), 0u);
    EXPECT_EQ(client.ReadFile_Part(bytes, sizeof bytes, 0), 0u);
    ASSERT_EQ(Open(client, sNginx->Url("/ten.bin")), 1);
    EXPECT_EQ(client.ReadFile_Continue(nullptr, 10, 0), 0u);
    EXPECT_EQ(client.ReadFile_Continue(bytes, 0, 0), 0u);
    EXPECT_EQ(client.ReadFile_Part(nullptr, 10, 0), 0u);
    EXPECT_EQ(client.ReadFile_Part(bytes, 0, 0), 0u);
    EXPECT_EQ(client.GetFilePos(), 0u);
    const size_t validatorSize = Validator(client).size();
    EXPECT_EQ(client.GetFileValidator(nullptr, 0), validatorSize);
    char untouched = 'x';
    EXPECT_EQ(client.GetFileValidator(&untouched, 0), validatorSize);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(client.SeekFile(0, 2), static_cast<int64_t>(kTen));
    EXPECT_EQ(Part(client, 10).size(), 0u);
    EXPECT_EQ(client.GetFilePos(), kTen);

    // Two bytes of a drip are never there at once: every read waits for the second.
    ASSERT_EQ(Open(client, sScripted->Url("/drip/100")), 1);
    uint64_t position = 0;
    for (const uint64_t timeoutMs : {uint64_t{0}, UINT64_MAX, UINT64_MAX - 1, uint64_t{10000}}) {
        EXPECT_EQ(Continue(client, 2, timeoutMs), PatternBytes(position, 2)) << timeoutMs;
        position += 2;
    }

    // Range reads of a file of no announced size are not cut at a size.
    ASSERT_EQ(Open(client, sScripted->Url("/nolength/100")), 1);
    EXPECT_EQ(Part(client, 10), PatternBytes(0, 10));
}

// A range read ends at its time-out with what arrived by then.
TEST_F(HttpFileClient, RangeReadEndsAtItsTimeOut) {
    CHttpFileClient client;
    ASSERT_EQ(Open(client, sScripted->Url("/drip/100000")), 1);
    const std::vector<uint8_t> got = Part(client, 1000, 1000);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), 1000u);
    EXPECT_EQ(got, PatternBytes(0, got.size()));
    EXPECT_EQ(client.GetFilePos(), got.size());
}

TEST_F(HttpFileClient, CopyWritesTheWholeFile) {
    TempFolder dir;
    struct Case {
        std::string url;
        uint64_t size;
        uint64_t announced;
    };
    // The second has no announced size: its normal end is its completion.
    const std::vector<Case> cases = {{sNginx->Url("/big.bin"), kBig, kBig},
                                     {sScripted->Url("/nolength/700000"), 700000, 0},
                                     {sNginx->Url("/small.bin"), kSmall, kSmall}};
    for (const Case& c : cases) {
        CHttpFileClient client;
        Progress progress;
        const std::string local = dir / "copy.bin";
        mLog.Clear();
        const uint32_t before = MS_GetTime();
        EXPECT_EQ(Copy(client, c.url, local, 0, &progress), 1) << c.url;
        const uint32_t took = MS_GetTime() - before;
        EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, c.size)) << c.url;
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_EQ(progress.calls.back().copied, c.size);
        for (const Progress::Call& call : progress.calls) {
            EXPECT_EQ(call.user, 42u);
            EXPECT_EQ(call.total, c.announced);
        }
        EXPECT_EQ(mLog.CountContaining("net file size is " + std::to_string(c.announced) + "\r\n"), 1u);
        // The duration line comes when the tick moved during the copy: surely so when it moved
        // by two around it, surely not when it did not move at all.
        const size_t timed = mLog.CountContaining("download file " + c.url + ", used ");
        if (took >= 2) {
            EXPECT_EQ(timed, 1u) << c.url;
        } else if (took == 0) {
            EXPECT_EQ(timed, 0u) << c.url;
        }
        EXPECT_LE(timed, 1u) << c.url;
        EXPECT_EQ(client.GetFileSize(), 0u);  // closed afterwards
    }
}

TEST_F(HttpFileClient, CopyStopsWhenTheListenerSaysSo) {
    TempFolder dir;
    CHttpFileClient client;
    Progress progress;
    progress.answer = 0;
    // A file already there survives a copy that does not finish, and no part is left.
    std::ofstream(dir / "part.bin") << "older";
    EXPECT_EQ(Copy(client, sNginx->Url("/big.bin"), dir / "part.bin", 0, &progress), 0);
    EXPECT_EQ(progress.calls.size(), 1u);
    const std::string older = "older";
    EXPECT_EQ(norb_test::ReadWholeFile(dir / "part.bin"), std::vector<uint8_t>(older.begin(), older.end()));
    EXPECT_TRUE(PartFilesIn(dir.Path()).empty());

    // A limit set by the listener paces every block, the first one too, which was read
    // before the listener could name it.
    Progress limiting;
    limiting.limit = 4000000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Copy(client, sNginx->Url("/big.bin"), dir / "paced.bin", 0, &limiting), 1);
    EXPECT_GE(MsSince(start), 3 * 0x80000 * 1000 / 4000000);
    EXPECT_EQ(norb_test::ReadWholeFile(dir / "paced.bin"), PatternBytes(0, kBig));
}

TEST_F(HttpFileClient, CopyReplacesAnExistingFileOnlyWhenComplete) {
    TempFolder dir;
    const std::string local = dir / "kept.bin";
    std::ofstream(local) << "older";
    const std::string older = "older";
    CHttpFileClient client;
    // The server fails for good after 100 kB of the file.
    EXPECT_EQ(Copy(client, sScripted->Url("/cutwhole/100000/1000000/copy"), local, 0, nullptr), 0);
    EXPECT_EQ(norb_test::ReadWholeFile(local), std::vector<uint8_t>(older.begin(), older.end()));
    EXPECT_EQ(Copy(client, sNginx->Url("/big.bin"), local, 0, nullptr), 1);
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kBig));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(HttpFileClient, CopyReplacesItsTargetInOneStep) {
    TempFolder dir;
    const std::string local = dir / "copy.bin";
    std::ofstream(local) << "older";
    // A watcher looks for the target all the time copies replace it: it is always there
    // (a delete before the rename left it missing in about one look of sixteen).
    std::atomic<bool> copying{true};
    std::atomic<uint64_t> looks{0}, missing{0};
    std::thread watcher([&] {
        while (copying) {
            std::error_code error;
            if (!std::filesystem::exists(local, error)) ++missing;
            ++looks;
        }
    });
    int copied = 0;
    for (int round = 0; round < 200; ++round) {
        CHttpFileClient client;
        copied += Copy(client, sNginx->Url("/ten.bin"), local, 10000, nullptr);
    }
    copying = false;
    watcher.join();
    EXPECT_EQ(copied, 200);
    EXPECT_EQ(missing.load(), 0u) << "the target was missing in " << missing << " of " << looks << " looks";
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kTen));
}

TEST_F(HttpFileClient, CopyFailuresLeaveTheClientClosed) {
    TempFolder dir;
    CHttpFileClient client;
    const size_t earlier = Requests("/ten.bin").size();
    const std::string badLocal = dir / "no/such/folder/file.bin";
    EXPECT_EQ(Copy(client, sNginx->Url("/ten.bin"), badLocal, 0, nullptr), 0);
    EXPECT_EQ(Requests("/ten.bin").size(), earlier);  // the server was never asked
    EXPECT_EQ(mLog.CountContaining("local file(" + badLocal + ") open failed, err is:" + MissingPathText(true)), 1u);
    EXPECT_EQ(mLog.CountContaining("CHttpFileClient::CloseFile: ---"), 1u);

    mLog.Clear();
    const std::string missing = sNginx->Url("/missing.bin");
    EXPECT_EQ(Copy(client, missing, dir / "missing.bin", 0, nullptr), 0);
    EXPECT_EQ(mLog.CountContaining("NetFile(" + missing + ") open failed\r\n"), 1u);

    // The time-out bounds the whole copy.
    mLog.Clear();
    EXPECT_EQ(Copy(client, sScripted->Url("/slow/200000"), dir / "slow.bin", 300, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "slow.bin"));
    EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
    EXPECT_EQ(HttpFileCopyFromServer(nullptr, sNginx->Url("/ten.bin").c_str(), nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, 0, 0, nullptr, nullptr, nullptr, (dir / "x.bin").c_str(), 0, nullptr, 0),
              0);

    // No local path is a path that cannot be opened: the server is not asked, and nothing
    // lands in the current folder.
    mLog.Clear();
    const size_t asked = Requests("/ten.bin").size();
    EXPECT_EQ(HttpFileCopyFromServer(&client, sNginx->Url("/ten.bin").c_str(), nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0),
              0);
    EXPECT_EQ(mLog.CountContaining("local file() open failed, err is:"), 1u);
    EXPECT_EQ(Requests("/ten.bin").size(), asked);
    EXPECT_TRUE(PartFilesIn(".").empty());

    // A folder in the target's place stays, and the body read for it goes.
    const std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Copy(client, sNginx->Url("/ten.bin"), folder, 0, nullptr), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
}

// A body without an announced size that stops before its end is no complete copy.
TEST_F(HttpFileClient, CopyOfAStalledBodyWithoutASizeFails) {
    TempFolder dir;
    CHttpFileClient client;
    const std::string local = dir / "stalled.bin";
    EXPECT_EQ(Copy(client, sScripted->Url("/stall/0?nolength"), local, 300, nullptr), 0);
    EXPECT_EQ(mLog.CountContaining("Read Net File return == 0!!\r\n"), 1u);
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
}

// An empty body without an announced size makes an empty file.
TEST_F(HttpFileClient, CopyOfAnEmptyBodyWithoutASizeMakesAnEmptyFile) {
    TempFolder dir;
    CHttpFileClient client;
    const std::string local = dir / "empty.bin";
    EXPECT_EQ(Copy(client, sScripted->Url("/nolength/0"), local, 0, nullptr), 1);
    EXPECT_TRUE(std::filesystem::exists(local));
    EXPECT_EQ(std::filesystem::file_size(local), 0u);
}

}  // namespace
