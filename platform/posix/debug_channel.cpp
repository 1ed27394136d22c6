// Direct log output on POSIX. There is no debugger channel, so lines for it go to
// stderr, and only while a debugger (a tracer) is attached to the process.
#include "platform/debug_channel.h"

#include "platform/clock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace norb::detail {

namespace {

bool ReadTracerAttached() {
    FILE* f = fopen("/proc/self/status", "re");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            attached = strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    fclose(f);
    return attached;
}

// Reading /proc for every line would dominate the cost of logging; a debugger that
// attaches is noticed within half a second.
bool DebuggerAttached() {
    static std::atomic<uint32_t> checkedAt{0};
    static std::atomic<bool> attached{false};
    static std::atomic<bool> known{false};
    uint32_t now = TickCount();
    if (!known.load(std::memory_order_acquire) || now - checkedAt.load(std::memory_order_relaxed) >= 500) {
        attached.store(ReadTracerAttached(), std::memory_order_relaxed);
        checkedAt.store(now, std::memory_order_relaxed);
        known.store(true, std::memory_order_release);
    }
    return attached.load(std::memory_order_relaxed);
}

}  // namespace

void DebuggerWrite(const char* text, size_t length, bool copyToStderr) {
    if (copyToStderr || DebuggerAttached()) fwrite(text, 1, length, stderr);
}

void StdoutWrite(const char* text, size_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

}  // namespace norb::detail
