// One timed download of a URL into a local file with norb, for bench/compare/http.sh:
//   compare_http copy URL FILE        HttpFileCopyFromServer
//   compare_http blocks N URL FILE    N CMultiThreadDownload blocks writing one file, which
//                                     is made beforehand at its full size (sparse)
//   compare_http job N URL FILE       CHttpDownloadJob with N blocks (part file, state file,
//                                     rename at the end)
// Prints the seconds taken; exits non-zero when the download failed.
#include <norb/http.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Counts finished blocks for the blocks mode: the downloads report through OnBlockDownloadResult
// while main sleeps in WaitFor, and mMutex guards the count between them.
class BlockResults : public IMultiThreadDownloadFailedListener {
public:
    void OnBlockDownloadResult(uint64_t, int32_t bSuccess) override {
        std::lock_guard<std::mutex> g(mMutex);
        // Only successes count towards the number WaitFor waits for.
        if (bSuccess) ++mDone;
        mChanged.notify_all();
    }
    void WaitFor(int count) {
        std::unique_lock<std::mutex> g(mMutex);
        // The predicate is tested before sleeping, so blocks that finished before this call are
        // not missed, and a spurious wake-up changes nothing.
        mChanged.wait(g, [&] { return mDone >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mDone = 0;
};

// Opens the URL just to read the size from info, then closes it again. Gives -1 when opening
// fails, which main turns away with the same size > 0 test as an empty file.
int64_t RemoteSize(const char* url) {
    tagHTTPFILEINFO info;
    if (!OpenHttpFile(&info, url, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr))
        return -1;
    const int64_t size = static_cast<int64_t>(info.fileSize);
    CloseHttpFile(&info);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    // The argument count is part of each test, so at most one of the three flags is set and the
    // final else below can only mean blocks.
    const bool copy = argc == 4 && strcmp(argv[1], "copy") == 0;
    const bool blocks = argc == 5 && strcmp(argv[1], "blocks") == 0;
    const bool job = argc == 5 && strcmp(argv[1], "job") == 0;
    if (!copy && !blocks && !job) {
        fprintf(stderr, "usage: %s copy URL FILE | blocks N URL FILE | job N URL FILE\n", argv[0]);
        return 2;
    }
    DbgOutputSetDisplayType(2);
    if (!InitSysLibCURL()) return 1;
    int ok = 0;
    double seconds = 0;
    if (copy) {
        CHttpFileClient client;
        const auto t0 = std::chrono::steady_clock::now();
        ok = HttpFileCopyFromServer(&client, argv[2], nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                                    nullptr, nullptr, argv[3], 0, nullptr, 0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else if (job) {
        CHttpDownloadJob download;
        download.SetBlocks(static_cast<uint32_t>(atoi(argv[2])));
        const auto t0 = std::chrono::steady_clock::now();
        ok = download.Download(argv[3], argv[4]);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else {
        const int n = atoi(argv[2]);
        const char* url = argv[3];
        const char* path = argv[4];
        // The clock also covers the size query and the creation of the file, since a download in
        // blocks needs both before it can start.
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t size = RemoteSize(url);
        const int fd = open(path, O_CREAT | O_TRUNC | O_WRONLY, 0644);
        // Evaluated left to right, so ftruncate sees only a valid descriptor and a positive size.
        // If a test fails, ok stays 0 and the exit status is 1.
        if (n > 0 && size > 0 && fd >= 0 && ftruncate(fd, size) == 0) {
            close(fd);
            std::vector<tagMTDOWNLOAD_BLOCK> parts(n);
            std::vector<CMultiThreadDownload> downloads(n);
            // Declared after parts and downloads, so it is destroyed first; the downloads hold its
            // address until then.
            BlockResults results;
            for (int i = 0; i < n; ++i) {
                parts[i].url.Set(url);
                parts[i].localPath.Set(path);
                // Each block ends where the next one starts. Multiplying before dividing spreads
                // the remainder and makes the last end equal size: 10 bytes in 3 blocks give 0 to
                // 3, 3 to 6 and 6 to 10.
                parts[i].startPos = size * i / n;
                parts[i].endPos = size * (i + 1) / n;
                downloads[i].DownloadFile(0, &parts[i], 0, nullptr, &results, i);
            }
            results.WaitFor(n);
            for (auto& d : downloads) d.CancelDownload();
            ok = 1;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The client, job and block objects are local to the branches above, so their destructors have
    // run before the library is shut down.
    DeInitSysLibCURL();
    printf("%.4f\n", seconds);
    return ok ? 0 : 1;
}
