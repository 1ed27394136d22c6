// HTTP transfers under faults: nginx stopped in the middle of a block download and of a
// whole-file copy, then started again on the same listening socket; and a block download
// whose process is killed, resumed by another process from its block records. Every
// transfer ends with a file identical to the served one. And `norb fetch --overwrite` over an
// existing file, killed at random points or failing with its server: the file it was to
// replace stays whole until the new one takes its place whole.
#include <norb/http.h>

#include "tests/stress/stress_support.h"
#include "tests/http/test_servers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#ifndef NORB_TEST_HTTP_BLOCK_HELPER
#error "NORB_TEST_HTTP_BLOCK_HELPER names the helper program"
#endif
#ifndef NORB_TEST_TOOL
#error "NORB_TEST_TOOL names the norb tool"
#endif

using namespace stress;

namespace {

// nginx on a listening socket this process keeps, so that it can be stopped and started
// again on the same port; clients that connect meanwhile wait in the backlog.
class RestartableNginx {
public:
    explicit RestartableNginx(const std::string& docRoot) : mDocRoot(docRoot) { mPort = mListener.Listen(); }
    ~RestartableNginx() { Stop(); }
    bool Start() {
        const std::string dir = mDir.Path();
        std::filesystem::create_directories(dir + "/temp");
        std::ostringstream conf;
        if (geteuid() == 0) conf << "user root;\n";
        conf << "worker_processes 1;\nerror_log " << dir << "/error.log;\npid " << dir << "/nginx.pid;\n"
             << "events { worker_connections 256; }\nhttp {\n  default_type application/octet-stream;\n"
             << "  access_log off;\n  client_body_temp_path " << dir << "/temp/body;\n"
             << "  proxy_temp_path " << dir << "/temp/proxy;\n  fastcgi_temp_path " << dir << "/temp/fastcgi;\n"
             << "  uwsgi_temp_path " << dir << "/temp/uwsgi;\n  scgi_temp_path " << dir
             << "/temp/scgi;\n"
             // A small send buffer, so that what nginx has sent when it stops is not the
             // whole file already.
             << "  server {\n    listen 127.0.0.1:" << mPort << " sndbuf=65536;\n    root " << mDocRoot
             << ";\n  }\n}\n";
        norb_test::WriteWholeFile(dir + "/nginx.conf", conf.str());
        return mProcess.Start(
            {"nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log", "-g", "daemon off;"}, {}, false,
            &mListener, "NGINX");
    }
    // SIGTERM: nginx drops its connections and ends.
    void Stop() { mProcess.Stop(); }
    uint16_t Port() const { return mPort; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }

private:
    std::string mDocRoot;
    TempFolder mDir;
    norb_test::HostListener mListener;
    uint16_t mPort = 0;
    norb_test::HostProcess mProcess;
};

// Progress of every block, and the result of every attempt.
struct BlockWatch : INetFileCopyProgressListener, IMultiThreadDownloadFailedListener {
    explicit BlockWatch(size_t blocks) : copied(blocks, 0), complete(blocks, false) {}
    uint64_t speedLimit = 0;
    std::mutex mutex;
    std::vector<uint64_t> copied;
    std::vector<bool> complete;
    uint64_t failedAttempts = 0;
    int32_t OnNetFileCopyProgress(uint64_t block, uint64_t done, uint64_t, double, uint64_t* limit) override {
        std::lock_guard<std::mutex> g(mutex);
        copied[block] = done;
        *limit = speedLimit;
        return 1;
    }
    void OnBlockDownloadResult(uint64_t block, int32_t success) override {
        std::lock_guard<std::mutex> g(mutex);
        if (success) {
            complete[block] = true;
        } else {
            ++failedAttempts;
        }
    }
    uint64_t Copied() {
        std::lock_guard<std::mutex> g(mutex);
        uint64_t sum = 0;
        for (uint64_t c : copied) sum += c;
        return sum;
    }
    bool AllComplete() {
        std::lock_guard<std::mutex> g(mutex);
        for (bool c : complete) {
            if (!c) return false;
        }
        return true;
    }
    uint64_t Failed() {
        std::lock_guard<std::mutex> g(mutex);
        return failedAttempts;
    }
};

std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>> MakeBlocks(const std::string& url, const std::string& local,
                                                             uint64_t size, int count) {
    std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>> blocks;
    for (int i = 0; i < count; ++i) {
        auto b = std::make_unique<tagMTDOWNLOAD_BLOCK>();
        b->url.Set(url.c_str());
        b->localPath.Set(local.c_str());
        b->startPos = static_cast<int64_t>(size * i / count);
        b->endPos = static_cast<int64_t>(size * (i + 1) / count);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

void CreateEmpty(const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc); }
bool SameFile(const std::string& a, const std::string& b) {
    return norb_test::ReadWholeFile(a) == norb_test::ReadWholeFile(b);
}

constexpr uint64_t kFileSize = 8u << 20;
constexpr int kBlocks = 4;
// The block download that loses its server: big enough that the socket buffers on
// both sides cannot hold what is left of a block when the server stops.
constexpr uint64_t kLargeFileSize = 64u << 20;

TEST(HttpFaults, ServerStoppedDuringBlockDownloadRetriesToAnIdenticalFile) {
    TempFolder dir;
    const std::string served = dir / "served.bin";
    norb_test::WritePatternFile(served, kLargeFileSize);
    RestartableNginx nginx(dir.Path());
    ASSERT_NE(nginx.Port(), 0);
    ASSERT_TRUE(nginx.Start());
    ASSERT_TRUE(norb_test::WaitForPort(nginx.Port()));

    const double seconds = Seconds(10);
    Deadline end(seconds);
    uint64_t runs = 0, failures = 0, failedAttempts = 0;
    do {
        // The application's pattern: blocks go to a part file, which takes the final name
        // once every block is complete.
        const std::string part = dir / "download.part", final = dir / "download.bin";
        CreateEmpty(part);
        auto blocks = MakeBlocks(nginx.Url("/served.bin"), part, kLargeFileSize, kBlocks);
        BlockWatch watch(kBlocks);
        watch.speedLimit = 8u << 20;  // about two seconds per block
        std::vector<std::unique_ptr<CMultiThreadDownload>> downloads;
        for (int i = 0; i < kBlocks; ++i) {
            downloads.push_back(std::make_unique<CMultiThreadDownload>());
            downloads.back()->DownloadFile(0, blocks[i].get(), 65536, &watch, &watch, static_cast<uint64_t>(i));
        }
        // Stop the server a fifth of the way, and start it again once an attempt has failed.
        ASSERT_TRUE(WaitFor([&] { return watch.Copied() >= kLargeFileSize / 5; }, 60));
        nginx.Stop();
        ASSERT_TRUE(WaitFor([&] { return watch.Failed() > 0; }, 60)) << "no attempt reported its failure";
        EXPECT_FALSE(std::filesystem::exists(final));
        ASSERT_TRUE(nginx.Start());
        // The downloader retries every 5 s from each block's copied size.
        EXPECT_TRUE(WaitFor([&] { return watch.AllComplete(); }, 90)) << watch.Copied() << " bytes copied";
        for (auto& d : downloads) d->CancelDownload();
        if (watch.AllComplete()) std::filesystem::rename(part, final);
        const bool same = SameFile(final, served);
        EXPECT_TRUE(same) << "the retried download differs from the served file";
        failures += !same;
        failedAttempts += watch.Failed();
        ++runs;
        std::filesystem::remove(final);
    } while (!end.Passed() && runs < OperationCap(100));
    Report("http_block_restart", runs, failures, "failed_attempts=" + std::to_string(failedAttempts));
}

// A listener that stops nginx after the given number of 512 KiB blocks.
struct StopAfter : INetFileCopyProgressListener {
    RestartableNginx* nginx;
    uint64_t blocks;
    uint64_t seen = 0;
    int32_t OnNetFileCopyProgress(uint64_t, uint64_t, uint64_t, double, uint64_t* limit) override {
        if (++seen == blocks) nginx->Stop();
        *limit = 16u << 20;
        return 1;
    }
};

TEST(HttpFaults, ServerStoppedDuringWholeFileCopyFailsThenRetrySucceeds) {
    TempFolder dir;
    const std::string served = dir / "served.bin";
    norb_test::WritePatternFile(served, kFileSize);
    RestartableNginx nginx(dir.Path());
    ASSERT_NE(nginx.Port(), 0);
    ASSERT_TRUE(nginx.Start());
    ASSERT_TRUE(norb_test::WaitForPort(nginx.Port()));
    const std::string url = nginx.Url("/served.bin"), local = dir / "copy.bin";
    const double seconds = Seconds(8);
    Deadline end(seconds);
    uint64_t runs = 0, failures = 0;
    do {
        std::filesystem::remove(local);  // the previous round's complete copy
        StopAfter stop;
        stop.nginx = &nginx;
        stop.blocks = Uniform(1, kFileSize / 524288 - 1);
        CHttpFileClient client;
        const int32_t result =
            HttpFileCopyFromServer(&client, url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                   nullptr, nullptr, local.c_str(), 10000, &stop, 0);
        // A failed copy leaves nothing under the final name, and no part file either.
        // While nginx is down its socket still takes connections, as a hung server's
        // does, so the failure comes from the copy's time-out.
        if (result) {
            // nginx had sent everything before it stopped.
            EXPECT_TRUE(SameFile(local, served));
        } else {
            EXPECT_FALSE(std::filesystem::exists(local));
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
                EXPECT_NE(entry.path().extension(), ".norb-part") << entry.path();
            }
        }
        ASSERT_TRUE(nginx.Start());
        CHttpFileClient retry;
        EXPECT_EQ(HttpFileCopyFromServer(&retry, url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0,
                                         nullptr, nullptr, nullptr, local.c_str(), 30000, nullptr, 0),
                  1);
        const bool same = SameFile(local, served);
        EXPECT_TRUE(same);
        failures += !same;
        ++runs;
    } while (!end.Passed() && runs < OperationCap(200));
    Report("http_copy_restart", runs * 2, failures);
}

// Reads the helper's records: one "start end copied" line per block.
std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>> LoadBlocks(const std::string& records, const std::string& url,
                                                             const std::string& local) {
    std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>> blocks;
    std::ifstream in(records);
    long long start, stop;
    unsigned long long copied;
    while (in >> start >> stop >> copied) {
        auto b = std::make_unique<tagMTDOWNLOAD_BLOCK>();
        b->url.Set(url.c_str());
        b->localPath.Set(local.c_str());
        b->startPos = start;
        b->endPos = stop;
        b->copiedSize = copied;
        blocks.push_back(std::move(b));
    }
    return blocks;
}

TEST(HttpFaults, BlockDownloadResumesInANewProcessFromItsRecords) {
    TempFolder dir;
    const std::string served = dir / "served.bin";
    norb_test::WritePatternFile(served, kFileSize);
    RestartableNginx nginx(dir.Path());
    ASSERT_NE(nginx.Port(), 0);
    ASSERT_TRUE(nginx.Start());
    ASSERT_TRUE(norb_test::WaitForPort(nginx.Port()));
    const std::string url = nginx.Url("/served.bin");

    const double seconds = Seconds(8);
    Deadline end(seconds);
    uint64_t runs = 0, failures = 0, resumedBytes = 0;
    do {
        const std::string part = dir / "resume.part", records = dir / "resume.records";
        CreateEmpty(part);
        const uint64_t pieces = kFileSize / 65536;
        const std::string command = std::string("exec ") + NORB_TEST_HTTP_BLOCK_HELPER + " " + url + " " + part + " " +
                                    records + " " + std::to_string(kBlocks) + " " + std::to_string(kFileSize) + " " +
                                    std::to_string(Uniform(2, pieces - 8));
        const int status = system(command.c_str());
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;

        auto blocks = LoadBlocks(records, url, part);
        ASSERT_EQ(blocks.size(), static_cast<size_t>(kBlocks));
        uint64_t already = 0;
        for (auto& b : blocks) already += b->copiedSize;
        EXPECT_LT(already, kFileSize);
        BlockWatch watch(kBlocks);
        std::vector<std::unique_ptr<CMultiThreadDownload>> downloads;
        for (int i = 0; i < kBlocks; ++i) {
            // A block that was complete is not tried again and reports nothing.
            if (blocks[i]->copiedSize == static_cast<uint64_t>(blocks[i]->endPos - blocks[i]->startPos)) {
                std::lock_guard<std::mutex> g(watch.mutex);
                watch.complete[i] = true;
                continue;
            }
            downloads.push_back(std::make_unique<CMultiThreadDownload>());
            downloads.back()->DownloadFile(0, blocks[i].get(), 0, &watch, &watch, static_cast<uint64_t>(i));
        }
        EXPECT_TRUE(WaitFor([&] { return watch.AllComplete(); }, 60));
        EXPECT_EQ(watch.Failed(), 0u);
        for (auto& d : downloads) d->CancelDownload();
        const bool same = SameFile(part, served);
        EXPECT_TRUE(same) << "the resumed download differs from the served file";
        failures += !same;
        resumedBytes += kFileSize - already;
        ++runs;
    } while (!end.Passed() && runs < OperationCap(200));
    Report("http_block_resume", runs, failures, "resumed_bytes=" + std::to_string(resumedBytes));
}

// `norb fetch URL -o OUT --overwrite` with its output to /dev/null; killed with SIGKILL after
// killAfterMs unless that is 0. Returns the wait status.
int RunFetch(const std::string& url, const std::string& out, const std::vector<std::string>& extra,
             uint64_t killAfterMs) {
    std::vector<std::string> args = {NORB_TEST_TOOL, "fetch", url, "-o", out, "--overwrite"};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (killAfterMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(HttpFaults, FetchOverAnExistingFileKeepsItWholeUntilTheNewOneIsWhole) {
    TempFolder dir;
    const std::string served = dir / "served.bin";
    norb_test::WritePatternFile(served, kFileSize);
    const std::vector<uint8_t> fresh = norb_test::ReadWholeFile(served);
    RestartableNginx nginx(dir.Path());
    ASSERT_NE(nginx.Port(), 0);
    ASSERT_TRUE(nginx.Start());
    ASSERT_TRUE(norb_test::WaitForPort(nginx.Port()));
    norb_test::ScriptedServer scripted;
    ASSERT_TRUE(scripted.Start());
    const std::string out = dir / "kept.bin";
    const std::string old = "the file that was here before\n";
    const auto older = [&] { return std::vector<uint8_t>(old.begin(), old.end()); };

    // A server that fails for good after 100 kB: in blocks (they retry once, 5 s apart)
    // and in one stream (a server without ranges).
    for (const char* route : {"/cut/100000/8000000/blocks", "/cutwhole/100000/8000000/stream"}) {
        norb_test::WriteWholeFile(out, old);
        const int status = RunFetch(scripted.Url(route), out, {}, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << route << " status " << status;
        EXPECT_EQ(norb_test::ReadWholeFile(out), older()) << route;
    }

    // Killed at any point, by blocks from nginx or in one stream of unknown length.
    const double seconds = Seconds(8);
    Deadline end(seconds);
    uint64_t runs = 0, failures = 0, killed = 0;
    do {
        std::filesystem::remove(out + ".norb-fetch");
        norb_test::WriteWholeFile(out, old);
        const bool blocks = runs % 2 == 0;
        const std::string url =
            blocks ? nginx.Url("/served.bin") : scripted.Url("/nolength/" + std::to_string(kFileSize));
        const int status = RunFetch(url, out, {"--limit", "16M"}, Uniform(1, 700));
        const std::vector<uint8_t> now = norb_test::ReadWholeFile(out);
        const bool whole = now == older() || now == fresh;
        EXPECT_TRUE(whole) << (blocks ? "blocks" : "stream") << ": " << now.size() << " bytes";
        // A run that says it is done has placed the new file.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            EXPECT_EQ(now, fresh);
        }
        failures += !whole;
        killed += WIFSIGNALED(status);
        ++runs;
    } while (!end.Passed() && runs < OperationCap(100));
    Report("fetch_replace_kill", runs, failures, "killed=" + std::to_string(killed));
}

}  // namespace
