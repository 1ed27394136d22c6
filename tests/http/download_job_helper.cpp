// Runs one CHttpDownloadJob and dies abruptly (SIGKILL, TerminateProcess) at the given
// progress report, a block boundary, as a crashed application would; with 0 it downloads
// to the end and exits 0 when the file is in place.
//   download_job_helper URL LOCAL BLOCKS KILL_AT_REPORT
#include <norb/http.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

std::atomic<long> gReportsLeft{0};

struct Killer : IHttpDownloadJobListener {
    void OnHttpDownloadProgress(uint64_t, uint64_t, uint64_t, double) override {
        if (--gReportsLeft != 0) return;
#if defined(_WIN32)
        TerminateProcess(GetCurrentProcess(), 9);
#else
        raise(SIGKILL);
#endif
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || !InitSysLibCURL()) return 2;
    gReportsLeft = atol(argv[4]);
    Killer killer;
    CHttpDownloadJob job;
    job.SetBlocks(static_cast<uint32_t>(atoi(argv[3])));
    job.SetListener(&killer, 0);
    // Slow enough that the reports come one piece at a time.
    job.SetSpeedLimit(8u << 20);
    return job.Download(argv[1], argv[2]) ? 0 : 1;
}
