// The crash handler on Linux. Inside the handler only async-signal-safe work is done:
// backtrace() (loaded at install time), open/read/write/close and plain memory work.
// Frames cannot be named there (libdw allocates and locks), so each line carries the
// module's file name and the frame's offset in that module, which addr2line or gdb
// turn into a name and a source line afterwards.
#include "platform/crash_handler.h"

#include "platform/posix/context_pc.h"

#include <elf.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

namespace norb::detail {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr size_t kMaxModuleName = 256;

int gFd = -1;
char gPath[4096];
std::atomic<bool> gHavePath{false};
std::atomic<int> gCrashing{0};
alignas(16) char gAltStack[1 << 16];

// Fixed-size text assembly without the C library's formatting.
class Line {
public:
    void Text(const char* s) {
        while (*s && mLength < sizeof mBuffer - 1) mBuffer[mLength++] = *s++;
    }
    void Hex(uintptr_t v) {
        char digits[2 * sizeof v];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v);
        Text("0x");
        while (n > 0 && mLength < sizeof mBuffer - 1) mBuffer[mLength++] = digits[--n];
    }
    void Decimal(long v) {
        char digits[24];
        int n = 0;
        const bool negative = v < 0;
        unsigned long u = negative ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative) Text("-");
        while (n > 0 && mLength < sizeof mBuffer - 1) mBuffer[mLength++] = digits[--n];
    }
    void WriteTo(int fd) {
        size_t done = 0;
        while (done < mLength) {
            ssize_t n = write(fd, mBuffer + done, mLength - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        mLength = 0;
    }

private:
    char mBuffer[1024];
    size_t mLength = 0;
};

struct FrameModule {
    char name[kMaxModuleName];
    uintptr_t offset;
    bool found;
};

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
bool ParseMapsLine(const char* line, uintptr_t* start, uintptr_t* end, uintptr_t* offset, const char** path) {
    auto hex = [](const char*& p, uintptr_t* v) {
        const char* begin = p;
        *v = 0;
        for (;; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9')
                *v = *v * 16 + static_cast<uintptr_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                *v = *v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
            else
                break;
        }
        return p != begin;
    };
    const char* p = line;
    if (!hex(p, start) || *p++ != '-' || !hex(p, end) || *p++ != ' ') return false;
    while (*p && *p != ' ') ++p;  // permissions
    if (*p++ != ' ' || !hex(p, offset)) return false;
    for (int field = 0; field < 2; ++field) {  // device, inode
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    *path = p;
    return true;
}

// Module file name and offset for every frame, from one pass over the process's maps.
// The offset is from the module's first mapping (its ELF header), which for position-
// independent modules is the address that the module's own symbols use; a fixed-address
// executable keeps the absolute address.
void FindModules(void* const* frames, int count, FrameModule* modules) {
    for (int i = 0; i < count; ++i) modules[i].found = false;
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char chunk[4096];
    static char line[4096 + 64];
    static char currentPath[4096];
    size_t lineLength = 0;
    uintptr_t base = 0;
    bool fixedAddress = false;
    currentPath[0] = 0;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                if (lineLength < sizeof line - 1) line[lineLength++] = chunk[i];
                continue;
            }
            line[lineLength] = 0;
            lineLength = 0;
            uintptr_t start, end, offset;
            const char* path;
            if (!ParseMapsLine(line, &start, &end, &offset, &path) || path[0] != '/') continue;
            if (strcmp(path, currentPath) != 0) {
                strncpy(currentPath, path, sizeof currentPath - 1);
                currentPath[sizeof currentPath - 1] = 0;
                base = start - offset;
                const auto* header = reinterpret_cast<const unsigned char*>(start);
                uint16_t type = 0;
                if (offset == 0 && memcmp(header, ELFMAG, SELFMAG) == 0) memcpy(&type, header + 16, sizeof type);
                fixedAddress = type == ET_EXEC;
            }
            const char* slash = strrchr(path, '/');
            for (int f = 0; f < count; ++f) {
                const auto pc = reinterpret_cast<uintptr_t>(frames[f]);
                if (modules[f].found || pc < start || pc >= end) continue;
                strncpy(modules[f].name, slash + 1, kMaxModuleName - 1);
                modules[f].name[kMaxModuleName - 1] = 0;
                modules[f].offset = fixedAddress ? pc : pc - base;
                modules[f].found = true;
            }
        }
    }
    close(fd);
}

void OnCrash(int signal, siginfo_t*, void* context) {
    if (gCrashing.exchange(1) == 0) {
        const int savedErrno = errno;
        static void* frames[kMaxFrames];
        static FrameModule modules[kMaxFrames];
        int count = backtrace(frames, kMaxFrames);
        // Start at the faulting instruction: the frames above it are this handler's.
        const uintptr_t pc = ContextPc(context);
        for (int i = 0; i < count; ++i) {
            if (reinterpret_cast<uintptr_t>(frames[i]) == pc) {
                memmove(frames, frames + i, sizeof(void*) * static_cast<size_t>(count - i));
                count -= i;
                break;
            }
        }
        FindModules(frames, count, modules);

        int fd = gFd;
        if (gHavePath.load()) fd = open(gPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const long tid = syscall(SYS_gettid);
            static Line line;
            line.Text("ShowCallstack: thread id=");
            line.Decimal(tid);
            line.Text("\r\n");
            line.WriteTo(fd);
            for (int i = 0; i < count; ++i) {
                line.Hex(reinterpret_cast<uintptr_t>(frames[i]));
                line.Text(" (");
                line.Text(modules[i].found ? modules[i].name : "(module-name not available)");
                line.Text("): (filename not available): ");
                if (modules[i].found) {
                    line.Text(modules[i].name);
                    line.Text("+");
                    line.Hex(modules[i].offset);
                } else {
                    line.Text("(function-name not available)");
                }
                line.Text("\r\n");
                line.WriteTo(fd);
            }
            line.Text("ShowCallstack End: thread id=");
            line.Decimal(tid);
            line.Text("\r\n\r\n");
            line.WriteTo(fd);
            if (fd != gFd) close(fd);
        }
        errno = savedErrno;
    }
    // The default action ends the process once this handler returns (the signal is
    // blocked until then); a fault would also recur at the same instruction.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

bool CrashHandlerInstall(int fd, const std::string& path) {
    if (path.empty() && fd < 0) return false;
    if (path.size() >= sizeof gPath) return false;
    // Loads the unwinder now: its first use allocates, which a handler must not do.
    void* warm[2];
    backtrace(warm, 2);
    gHavePath.store(false);
    memcpy(gPath, path.c_str(), path.size() + 1);
    gFd = fd;
    gHavePath.store(!path.empty());

    // A stack overflow leaves no stack to run the handler on: give this thread another.
    stack_t alternate{};
    alternate.ss_sp = gAltStack;
    alternate.ss_size = sizeof gAltStack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        if (sigaction(signal, &action, nullptr) != 0) return false;
    }
    return true;
}

}  // namespace norb::detail
