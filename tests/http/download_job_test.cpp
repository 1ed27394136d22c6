// CHttpDownloadJob against real nginx and the scripted server: blocks, digests, one stream,
// retries, cancel and resuming, also after the downloading process was killed.
#include <norb/checksum.h>
#include <norb/http.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/eventually.h"
#include "tests/http/http_fixture.h"

#ifndef NORB_TEST_DOWNLOAD_JOB_HELPER
#error "NORB_TEST_DOWNLOAD_JOB_HELPER names the helper program"
#endif

using norb_test::PatternBytes;

namespace {

// Progress as the job reports it; can cancel the job at the first report of bytes.
class ProgressRecorder : public IHttpDownloadJobListener {
public:
    CHttpDownloadJob* cancelAtFirst = nullptr;

    void OnHttpDownloadProgress(uint64_t userValue, uint64_t done, uint64_t total, double bytesPerSecond) override {
        std::lock_guard<std::mutex> g(mMutex);
        EXPECT_EQ(userValue, 77u);
        EXPECT_GE(bytesPerSecond, 0.0);
        if (!mDone.empty()) {
            EXPECT_GE(done, mDone.back());
        }
        mDone.push_back(done);
        mTotal = total;
        if (cancelAtFirst && done > 0) cancelAtFirst->Cancel();
    }
    std::vector<uint64_t> Done() {
        std::lock_guard<std::mutex> g(mMutex);
        return mDone;
    }
    uint64_t Total() {
        std::lock_guard<std::mutex> g(mMutex);
        return mTotal;
    }

private:
    std::mutex mMutex;
    std::vector<uint64_t> mDone;
    uint64_t mTotal = 0;
};

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
    MD5 md5(bytes.data(), bytes.size());
    const uint8_t* digest = md5.digest();
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

// sha256sum or md5sum of a file, as the host's tool gives it.
std::string HostDigest(const std::string& tool, const std::string& path) {
    const norb_test::HostRun run = norb_test::RunOnHost(tool + " " + norb_test::HostWord(path));
    return run.output.substr(0, run.output.find(' '));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The helper's command line. On Windows the helper lies beside the suite (both in the
// build's bin folder), and cmd.exe takes a line that starts with a quote whole only in
// one more pair of quotes.
std::string HelperCommand(const std::string& arguments) {
#if defined(_WIN32)
    const std::filesystem::path suite(::testing::internal::GetArgvs()[0]);
    const std::string helper = (suite.parent_path() / NORB_TEST_DOWNLOAD_JOB_HELPER).string();
    return "\"\"" + helper + "\" " + arguments + "\"";
#else
    return std::string("\"") + NORB_TEST_DOWNLOAD_JOB_HELPER + "\" " + arguments;
#endif
}

class HttpDownloadJob : public HttpServersTest {
protected:
    static constexpr uint64_t kLarge = 8 << 20;  // /large.bin: many pieces per block

    static void SetUpTestSuite() {
        HttpServersTest::SetUpTestSuite();
        norb_test::WritePatternFile(*sDocs / "large.bin", kLarge);
        sBigMd5 = HostDigest("md5sum", *sDocs / "big.bin");
        sBigSha256 = HostDigest("sha256sum", *sDocs / "big.bin");
    }

    static inline std::string sBigMd5, sBigSha256;
};

TEST_F(HttpDownloadJob, DownloadsInBlocksAndChecksTheDigestByValue) {
    struct Case {
        uint32_t blocks;
        int32_t kind;
        std::string digest;
    };
    const Case cases[] = {
        {1, NORB_DIGEST_MD5, sBigMd5}, {4, NORB_DIGEST_SHA256, sBigSha256}, {7, NORB_DIGEST_MD5, sBigMd5}, {4, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, digest " + c.digest);
        TempFolder dir;
        const std::string local = dir / "big.bin";
        ProgressRecorder progress;
        CHttpDownloadJob job;
        job.SetBlocks(c.blocks);
        job.SetListener(&progress, 77);
        if (c.kind) {
            ASSERT_EQ(job.SetExpectedDigest(c.kind, c.digest.c_str()), 1);
        }
        ASSERT_EQ(job.Download(sNginx->Url("/big.bin").c_str(), local.c_str()), 1);
        tagHTTPDOWNLOAD_RESULT result;
        EXPECT_EQ(job.GetResult(&result), 1);
        EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_OK);
        EXPECT_EQ(result.size, kBig);
        EXPECT_EQ(result.bytes, kBig);
        EXPECT_EQ(result.resumedBytes, 0u);
        EXPECT_EQ(result.singleStream, 0);
        EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kBig));
        EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
        EXPECT_FALSE(Exists(local + ".norb-fetch"));
        ASSERT_FALSE(progress.Done().empty());
        EXPECT_EQ(progress.Done().back(), kBig);
        EXPECT_EQ(progress.Total(), kBig);
    }
    CHttpDownloadJob job;
    EXPECT_EQ(job.SetExpectedDigest(NORB_DIGEST_MD5, "xyz"), 0);
    EXPECT_EQ(job.SetExpectedDigest(NORB_DIGEST_SHA256, sBigMd5.c_str()), 0);
    EXPECT_EQ(job.SetExpectedDigest(9, sBigMd5.c_str()), 0);
}

// Digest files as md5sum and sha256sum write them: the line of the file, else the only one.
TEST_F(HttpDownloadJob, ChecksTheDigestGivenByUrl) {
    const std::string other(64, 'f');
    norb_test::WriteWholeFile(*sDocs / "big.bin.md5", sBigMd5 + "  big.bin\n");
    norb_test::WriteWholeFile(*sDocs / "SHA256SUMS", other + "  other.bin\n" + sBigSha256 + " *big.bin\n");
    norb_test::WriteWholeFile(*sDocs / "only.sha256", sBigSha256 + " *renamed.bin\n");
    norb_test::WriteWholeFile(*sDocs / "none.sha256", other + "  a.bin\n" + other + "  b.bin\n");
    // Its first line is right, but no digest file is that large: it is not read into memory.
    norb_test::WriteWholeFile(*sDocs / "huge.md5", sBigMd5 + "  big.bin\n" + std::string(2 << 20, '#'));
    struct Case {
        int32_t kind;
        const char* digestFile;
        int32_t result;
    };
    const Case cases[] = {{NORB_DIGEST_MD5, "/big.bin.md5", 1},    {NORB_DIGEST_SHA256, "/SHA256SUMS", 1},
                          {NORB_DIGEST_SHA256, "/only.sha256", 1}, {NORB_DIGEST_SHA256, "/none.sha256", 0},
                          {NORB_DIGEST_MD5, "/missing.md5", 0},    {NORB_DIGEST_MD5, "/huge.md5", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digestFile);
        TempFolder dir;
        const std::string local = dir / "big.bin";
        CHttpDownloadJob job;
        job.SetDigestUrl(c.kind, sNginx->Url(c.digestFile).c_str());
        EXPECT_EQ(job.Download(sNginx->Url("/big.bin").c_str(), local.c_str()), c.result);
        tagHTTPDOWNLOAD_RESULT result;
        job.GetResult(&result);
        EXPECT_EQ(Exists(local), c.result == 1);
        if (c.result) {
            EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kBig));
        }
        EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
        if (std::string(c.digestFile) == "/none.sha256") {
            EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_DIGEST);
            EXPECT_STREQ(result.failure.text, ("no SHA-256 for big.bin in " + sNginx->Url(c.digestFile)).c_str());
        }
        if (std::string(c.digestFile) == "/huge.md5") {
            EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_DIGEST);
            EXPECT_STREQ(result.failure.text,
                         ("the digest file " + sNginx->Url(c.digestFile) + " is larger than 1 MiB").c_str());
        }
        if (std::string(c.digestFile) == "/missing.md5") {
            EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_HTTP);
            EXPECT_EQ(result.failure.httpStatus, 404);
        }
    }
}

TEST_F(HttpDownloadJob, DigestMismatchFailsAndPlacesNothing) {
    const std::string zeros(32, '0');
    struct Case {
        std::string url;
        std::string md5;  // of what the server sends
    };
    const Case cases[] = {{sNginx->Url("/big.bin"), sBigMd5},
                          {sScripted->Url("/nolength/5000"), Md5Hex(PatternBytes(0, 5000))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        TempFolder dir;
        const std::string local = dir / "kept.bin";
        norb_test::WriteWholeFile(local, "older");
        CHttpDownloadJob job;
        ASSERT_EQ(job.SetExpectedDigest(NORB_DIGEST_MD5, zeros.c_str()), 1);
        EXPECT_EQ(job.Download(c.url.c_str(), local.c_str()), 0);
        tagHTTPDOWNLOAD_RESULT result;
        EXPECT_EQ(job.GetResult(&result), 0);
        EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_DIGEST);
        EXPECT_STREQ(result.failure.text, ("MD5 of the download is " + c.md5 + ", not " + zeros).c_str());
        const std::string older = "older";
        EXPECT_EQ(norb_test::ReadWholeFile(local), std::vector<uint8_t>(older.begin(), older.end()));
        EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
        EXPECT_FALSE(Exists(local + ".norb-fetch"));
    }
}

TEST_F(HttpDownloadJob, ServerWithoutRangesGivesOneStream) {
    TempFolder dir;
    const std::string local = dir / "whole.bin";
    CHttpDownloadJob job;
    ProgressRecorder progress;
    job.SetListener(&progress, 77);
    ASSERT_EQ(job.Download(sScripted->Url("/norange").c_str(), local.c_str()), 1);
    tagHTTPDOWNLOAD_RESULT result;
    job.GetResult(&result);
    EXPECT_EQ(result.singleStream, 1);
    EXPECT_EQ(result.size, 1u << 20);
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, 1 << 20));
    EXPECT_FALSE(Exists(local + ".norb-fetch"));
    EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
    EXPECT_EQ(progress.Done().back(), 1u << 20);
}

// A failing block is tried again after a pause that grows, up to the limit; then the job
// fails with the server's reason and keeps what it has for the next call.
TEST_F(HttpDownloadJob, RetriesWithBackOffUpToTheLimit) {
    struct Case {
        int failures;  // 503 answers after the job's probe
        int32_t result;
    };
    const Case cases[] = {{2, 1}, {50, 0}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        TempFolder dir;
        const std::string local = dir / "flaky.bin";
        // The probe's open and range read come first, then each attempt's open.
        const std::string url =
            sScripted->Url("/flaky/" + std::to_string(c.failures) + "/10000/job" + std::to_string(round++) + "?skip=2");
        CHttpDownloadJob job;
        job.SetBlocks(1);
        job.SetRetryPolicy(3, 20);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(job.Download(url.c_str(), local.c_str()), c.result);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(ms.count(), 20 + 40);
        tagHTTPDOWNLOAD_RESULT result;
        job.GetResult(&result);
        if (c.result) {
            EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, 10000));
            continue;
        }
        EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_HTTP);
        EXPECT_EQ(result.failure.httpStatus, 503);
        EXPECT_STREQ(result.failure.text, "HTTP response 503");
        EXPECT_FALSE(Exists(local));
        EXPECT_TRUE(Exists(local + ".norb-fetch"));
        EXPECT_EQ(PartFilesIn(dir.Path()).size(), 1u);
    }
}

TEST_F(HttpDownloadJob, CancelKeepsTheStateAndTheSameCallResumes) {
    TempFolder dir;
    const std::string local = dir / "large.bin";
    const std::string url = sNginx->Url("/large.bin");
    {
        CHttpDownloadJob job;
        ProgressRecorder progress;
        progress.cancelAtFirst = &job;
        job.SetListener(&progress, 77);
        job.SetSpeedLimit(4 << 20);
        ASSERT_EQ(job.Start(url.c_str(), local.c_str()), 1);
        EXPECT_EQ(job.Start(url.c_str(), local.c_str()), 0);  // one download at a time
        ASSERT_EQ(job.Wait(60000), 1);
        tagHTTPDOWNLOAD_RESULT result;
        EXPECT_EQ(job.GetResult(&result), 0);
        EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_CANCELLED);
        EXPECT_GT(result.bytes, 0u);
        EXPECT_LT(result.bytes, kLarge);
    }
    EXPECT_FALSE(Exists(local));
    EXPECT_TRUE(Exists(local + ".norb-fetch"));
    ASSERT_EQ(PartFilesIn(dir.Path()).size(), 1u);

    CHttpDownloadJob again;
    ASSERT_EQ(again.SetExpectedDigest(NORB_DIGEST_MD5, Md5Hex(PatternBytes(0, kLarge)).c_str()), 1);
    ASSERT_EQ(again.Download(url.c_str(), local.c_str()), 1);
    tagHTTPDOWNLOAD_RESULT result;
    again.GetResult(&result);
    EXPECT_GT(result.resumedBytes, 0u);
    EXPECT_EQ(result.resumedBytes + result.bytes, kLarge);
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kLarge));
    EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
    EXPECT_FALSE(Exists(local + ".norb-fetch"));
}

// A cancel also ends a stream whose server has stopped sending, at once rather than when
// the transfer's own time-out comes; a stream keeps nothing.
TEST_F(HttpDownloadJob, CancelEndsAStreamThatWaits) {
    TempFolder dir;
    const std::string local = dir / "stalled.bin";
    CHttpDownloadJob job;
    ASSERT_EQ(job.Start(sScripted->Url("/stall/100?nolength").c_str(), local.c_str()), 1);
    // The part file is made just before the stream opens; a cancel before the read
    // begins ends the job as well, but the one to show is the cancel of a read that waits.
    ASSERT_TRUE(Eventually([&] { return PartFilesIn(dir.Path()).size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    job.Cancel();
    ASSERT_EQ(job.Wait(20000), 1);
    tagHTTPDOWNLOAD_RESULT result;
    EXPECT_EQ(job.GetResult(&result), 0);
    EXPECT_EQ(result.failure.reason, NORB_DOWNLOAD_CANCELLED);
    EXPECT_EQ(result.singleStream, 1);
    EXPECT_FALSE(Exists(local));
    EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
}

// Blocks that an earlier run completed report success at once: the job ends, asking the
// server for no range of theirs.
TEST_F(HttpDownloadJob, BlocksCompleteOnResumeEndTheJob) {
    TempFolder dir;
    const std::string local = dir / "whole.bin";
    // A file of this test's own, so that no other test's request can show in its log.
    norb_test::WritePatternFile(*sDocs / "whole.bin", kBig);
    const std::string url = sNginx->Url("/whole.bin");
    CHttpFileClient probe;
    ASSERT_EQ(
        probe.OpenFile(url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
        1);
    char validator[128];
    probe.GetFileValidator(validator, sizeof validator);
    probe.CloseFile();
    const std::string part = local + ".00000000abcd.norb-part";
    norb_test::WritePatternFile(part, kBig);
    const uint64_t half = kBig / 2;
    norb_test::WriteWholeFile(local + ".norb-fetch",
                              "norb-fetch 2\nurl " + url + "\nsize " + std::to_string(kBig) + "\nvalidator " +
                                  validator + "\npart " + part + "\nblock 0 " + std::to_string(half) + " " +
                                  std::to_string(half) + "\nblock " + std::to_string(half) + " " +
                                  std::to_string(kBig) + " " + std::to_string(kBig - half) + "\n");
    CHttpDownloadJob job;
    ASSERT_EQ(job.Download(url.c_str(), local.c_str()), 1);
    tagHTTPDOWNLOAD_RESULT result;
    job.GetResult(&result);
    EXPECT_EQ(result.resumedBytes, kBig);
    EXPECT_EQ(result.bytes, 0u);
    // The probe's open and its one-byte range only: no block asked for its range.
    for (const std::string& line : Requests("/whole.bin")) {
        EXPECT_EQ(line.find(" bytes=0-"), std::string::npos) << line;
        EXPECT_EQ(line.find(" bytes=" + std::to_string(half) + "-"), std::string::npos) << line;
    }
    EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kBig));
    EXPECT_FALSE(Exists(local + ".norb-fetch"));
}

// The downloading process dies at a block boundary picked at random; the same call in
// another process then finishes the file, and its digest is right.
TEST_F(HttpDownloadJob, ResumesAfterTheProcessWasKilled) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int round = 0; round < 3; ++round) {
        // Report 1 comes before any byte; each later one follows a piece written.
        const unsigned killAt = std::uniform_int_distribution<unsigned>(2, 12)(random);
        SCOPED_TRACE("killed at report " + std::to_string(killAt));
        TempFolder dir;
        const std::string local = dir / "large.bin";
        const std::string command =
            HelperCommand(sNginx->Url("/large.bin") + " \"" + local + "\" 2 " + std::to_string(killAt));
        EXPECT_NE(system(command.c_str()), 0);
        EXPECT_FALSE(Exists(local));
        ASSERT_TRUE(Exists(local + ".norb-fetch"));

        CHttpDownloadJob job;
        ASSERT_EQ(job.SetExpectedDigest(NORB_DIGEST_MD5, Md5Hex(PatternBytes(0, kLarge)).c_str()), 1);
        ASSERT_EQ(job.Download(sNginx->Url("/large.bin").c_str(), local.c_str()), 1);
        tagHTTPDOWNLOAD_RESULT result;
        job.GetResult(&result);
        EXPECT_GT(result.resumedBytes, 0u);
        EXPECT_EQ(norb_test::ReadWholeFile(local), PatternBytes(0, kLarge));
        EXPECT_TRUE(PartFilesIn(dir.Path()).empty());
    }
}

}  // namespace
