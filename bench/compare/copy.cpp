// CopyFileWithCallback against cp, and IsFileDataEqual against cmp, on the same 1 GiB
// file in one run. Each round runs both, dirty pages are written back between runs
// so that neither pays for the other, and the best round of each counts.
#include <norb/norb.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs a command and gives its exit status.
int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeFile(const std::string& path, int64_t size) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::vector<uint32_t> block(1 << 18);
    uint32_t seed = 12345;
    for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size() * 4)) {
        for (uint32_t& v : block) v = seed = seed * 1664525u + 1013904223u;
        if (write(fd, block.data(), block.size() * 4) < 0) abort();
    }
    close(fd);
}

// Writes back dirty pages and drops the copy, outside the timed part.
void Settle(const std::string& path) {
    unlink(path.c_str());
    sync();
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    const int64_t size = int64_t(1) << 30;
    std::string source = folder + "/norb_copy_src.bin", copyCp = folder + "/norb_copy_cp.bin",
                copyNorb = folder + "/norb_copy_norb.bin";
    MakeFile(source, size);
    Settle(copyCp);
    // Both readers start with the source in the page cache.
    Run({"cat", source, "/dev/null"});

    double bestCp = 1e9, bestNorb = 1e9, bestCmp = 1e9, bestEqual = 1e9;
    for (int r = 0; r < rounds; ++r) {
        double t = Now();
        if (Run({"cp", source, copyCp}) != 0) return 1;
        bestCp = std::min(bestCp, Now() - t);
        Settle(copyNorb);

        t = Now();
        if (CopyFileWithCallback(source.c_str(), copyNorb.c_str(), nullptr, 0) != 1) return 1;
        bestNorb = std::min(bestNorb, Now() - t);
        sync();

        t = Now();
        if (Run({"cmp", source, copyNorb}) != 0) return 1;
        bestCmp = std::min(bestCmp, Now() - t);

        t = Now();
        if (IsFileDataEqual(source.c_str(), copyNorb.c_str()) != 1) return 1;
        bestEqual = std::min(bestEqual, Now() - t);
        Settle(copyCp);
        Settle(copyNorb);
    }
    unlink(source.c_str());
    const double gib = static_cast<double>(size) / (1 << 30);
    printf("copy 1 GiB:    cp %.3f s (%.2f GiB/s), CopyFileWithCallback %.3f s (%.2f GiB/s), ratio norb/cp %.2f\n",
           bestCp, gib / bestCp, bestNorb, gib / bestNorb, bestNorb / bestCp);
    printf("compare 1 GiB: cmp %.3f s (%.2f GiB/s), IsFileDataEqual %.3f s (%.2f GiB/s), ratio norb/cmp %.2f\n",
           bestCmp, gib / bestCmp, bestEqual, gib / bestEqual, bestEqual / bestCmp);
    return 0;
}
