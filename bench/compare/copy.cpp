// CopyFileWithCallback against cp, and IsFileDataEqual against cmp, on the same 1 GiB
// file in one run. Each round runs both, in alternating order, with dirty pages written
// back after every copy so that neither pays for the other; best and median rounds
// are reported.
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads a file once so that every reader starts with it in the page cache.
void Warm(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

void Report(const char* what, const char* tool, const std::vector<double>& toolTimes, const char* norb,
            const std::vector<double>& norbTimes) {
    double toolBest = *std::min_element(toolTimes.begin(), toolTimes.end());
    double norbBest = *std::min_element(norbTimes.begin(), norbTimes.end());
    printf("%s 1 GiB: %s best %.3f s (%.2f GiB/s) median %.3f s; %s best %.3f s (%.2f GiB/s) median %.3f s; "
           "ratio norb/%s best %.2f, median %.2f\n",
           what, tool, toolBest, 1 / toolBest, Median(toolTimes), norb, norbBest, 1 / norbBest, Median(norbTimes),
           tool, norbBest / toolBest, Median(norbTimes) / Median(toolTimes));
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? atoi(argv[2]) : 7;
    const int64_t size = int64_t(1) << 30;
    std::string source = folder + "/norb_copy_src.bin", copyCp = folder + "/norb_copy_cp.bin",
                copyNorb = folder + "/norb_copy_norb.bin";
    MakeFile(source, size);
    unlink(copyCp.c_str());
    unlink(copyNorb.c_str());
    sync();
    Warm(source);

    std::vector<double> cpTimes, norbTimes, cmpTimes, equalTimes;
    auto copyWithCp = [&] {
        double t = Now();
        if (Run({"cp", source, copyCp}) != 0) exit(1);
        cpTimes.push_back(Now() - t);
        sync();
    };
    auto copyWithNorb = [&] {
        double t = Now();
        if (CopyFileWithCallback(source.c_str(), copyNorb.c_str(), nullptr, 0) != 1) exit(1);
        norbTimes.push_back(Now() - t);
        sync();
    };
    auto compareWithCmp = [&] {
        double t = Now();
        if (Run({"cmp", source, copyCp}) != 0) exit(1);
        cmpTimes.push_back(Now() - t);
    };
    auto compareWithNorb = [&] {
        double t = Now();
        if (IsFileDataEqual(source.c_str(), copyNorb.c_str()) != 1) exit(1);
        equalTimes.push_back(Now() - t);
    };
    // The order alternates so that neither side always runs first.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            copyWithNorb();
            copyWithCp();
            compareWithNorb();
            compareWithCmp();
        } else {
            copyWithCp();
            copyWithNorb();
            compareWithCmp();
            compareWithNorb();
        }
        unlink(copyCp.c_str());
        unlink(copyNorb.c_str());
        sync();
    }
    unlink(source.c_str());
    Report("copy", "cp", cpTimes, "CopyFileWithCallback", norbTimes);
    Report("compare", "cmp", cmpTimes, "IsFileDataEqual", equalTimes);
    return 0;
}
