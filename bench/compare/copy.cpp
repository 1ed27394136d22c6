// CopyFileWithCallback against cp, and IsFileDataEqual against cmp, on the same 1 GiB
// file in one run. Each round runs both, in alternating order, with dirty pages written
// back after every copy so that neither pays for the other. Prints one line
// "group/job<TAB>MB/s" per run.
//   compare_copy FOLDER ROUNDS
#include <norb/norb.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

// Reads a file once so that every reader starts with it in the page cache.
void Warm(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

const int64_t kSize = int64_t(1) << 30;

// One run of a job that must succeed; prints its speed.
template <typename F>
void Timed(const char* key, F job) {
    const double t = Now();
    if (!job()) {
        fprintf(stderr, "compare_copy: %s failed\n", key);
        exit(1);
    }
    printf("%s\t%.1f\n", key, static_cast<double>(kSize) / (Now() - t) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    std::string source = folder + "/norb_copy_src.bin", copyCp = folder + "/norb_copy_cp.bin",
                copyNorb = folder + "/norb_copy_norb.bin";
    MakeFile(source, kSize);
    unlink(copyCp.c_str());
    unlink(copyNorb.c_str());
    sync();
    Warm(source);

    auto copyWithCp = [&] {
        Timed("copy/cp", [&] { return Run({"cp", source, copyCp}) == 0; });
        sync();
    };
    auto copyWithNorb = [&] {
        Timed("copy/CopyFileWithCallback",
              [&] { return CopyFileWithCallback(source.c_str(), copyNorb.c_str(), nullptr, 0) == 1; });
        sync();
    };
    auto compareWithCmp = [&] { Timed("compare/cmp", [&] { return Run({"cmp", source, copyCp}) == 0; }); };
    auto compareWithNorb = [&] {
        Timed("compare/IsFileDataEqual", [&] { return IsFileDataEqual(source.c_str(), copyNorb.c_str()) == 1; });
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
    return 0;
}
