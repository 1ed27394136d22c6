// Shared pieces of the stress suites: how long to run, how many peers, process
// figures (descriptors, resident memory), bounded waits and the summary line that
// scripts/soak.sh collects.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace stress {

// Sanitizer builds run several times slower: fewer peers and a shorter run.
#if defined(NORB_STRESS_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Seconds one scenario runs: NORB_STRESS_SECONDS when set (the soak script sets it),
// else a default that keeps the suite near its time budget.
inline double Seconds(double normalDefault) {
    if (const char* s = getenv("NORB_STRESS_SECONDS")) {
        double v = atof(s);
        if (v > 0) return v;
    }
    return kSanitized ? normalDefault / 3 : normalDefault;
}

// Operations one loop may make in the test command; a soak run (which sets
// NORB_STRESS_SECONDS) is bounded by its time alone.
inline uint64_t OperationCap(uint64_t normal) { return getenv("NORB_STRESS_SECONDS") ? UINT64_MAX : normal; }

// A peer count: the normal figure, or a tenth of it (at least the floor) under sanitizers.
inline int Peers(int normal, int floor) {
    if (!kSanitized) return normal;
    return normal / 10 > floor ? normal / 10 : floor;
}

using Clock = std::chrono::steady_clock;

struct Deadline {
    Clock::time_point end;
    explicit Deadline(double seconds)
        : end(Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))) {}
    bool Passed() const { return Clock::now() >= end; }
};

// Polls the condition every 10 ms for at most the given time; true once it holds.
inline bool WaitFor(const std::function<bool()>& condition, double seconds) {
    Deadline d(seconds);
    while (!condition()) {
        if (d.Passed()) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The port a bound socket listens on, 0 when it cannot be read.
inline uint16_t LocalPort(uint64_t sock) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

inline int OpenDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n - 1;  // the directory's own descriptor
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when absent.
inline long StatusKiB(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long value = 0;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, field, n) == 0 && line[n] == ':') {
            value = atol(line + n + 1);
            break;
        }
    }
    fclose(f);
    return value;
}
inline long RssKiB() { return StatusKiB("VmRSS"); }
inline long PeakRssKiB() { return StatusKiB("VmHWM"); }

// Resident growth allowed over a run. Sanitizer runtimes keep freed memory in
// quarantine and shadow it, so their figures are printed but not bounded.
constexpr long kRssGrowthKiB = 64 * 1024;
inline bool RssBounded() { return !kSanitized; }

// The line the soak script collects: "stress <scenario>: ops=N failures=N peak_rss_kib=N ...".
inline void Report(const char* scenario, uint64_t ops, uint64_t failures, const std::string& extra = "") {
    printf("stress %s: ops=%llu failures=%llu peak_rss_kib=%ld%s%s\n", scenario, static_cast<unsigned long long>(ops),
           static_cast<unsigned long long>(failures), PeakRssKiB(), extra.empty() ? "" : " ", extra.c_str());
    fflush(stdout);
}

// One generator per thread, seeded from the clock and the thread so that runs differ.
inline std::mt19937_64& Rng() {
    thread_local std::mt19937_64 rng(static_cast<uint64_t>(Clock::now().time_since_epoch().count()) ^
                                     std::hash<std::thread::id>()(std::this_thread::get_id()));
    return rng;
}
inline uint64_t Uniform(uint64_t lo, uint64_t hi) {  // inclusive
    return std::uniform_int_distribution<uint64_t>(lo, hi)(Rng());
}

}  // namespace stress
