// Stack walking on Linux. Frames come from backtrace(); another thread of the process
// is walked by sending it a real-time signal whose handler records its frames with
// backtrace() and wakes the walker, which gives up after a time-out so that a thread
// that blocks the signal (or never reaches a point where it is delivered) cannot hang
// a dump. Names, source lines and modules come from libdw (elfutils' dwfl interface),
// which reads the process's maps and each module's ELF symbols and DWARF data.
#include "platform/stack_trace.h"

#include "platform/posix/context_pc.h"
#include "platform/posix/proc_files.h"

#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <errno.h>
#include <execinfo.h>
#include <limits.h>
#include <pwd.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/thread.h"

namespace norb::detail {

namespace {

constexpr int kMaxFrames = 128;
constexpr long kCaptureTimeoutMs = 500;

// Symbol type numbers as the Windows engine has them.
constexpr uint32_t kSymNone = 0;
constexpr uint32_t kSymPdb = 3;     // full debug information: DWARF here
constexpr uint32_t kSymExport = 4;  // the ELF symbol table only

// Keeps the frames from the context's instruction on; the frames before it belong to
// whatever was running on top of it (a signal handler). Returns whether it was found.
bool TrimToContext(void** frames, int* count, uintptr_t pc) {
    if (pc == 0) return false;
    for (int i = 0; i < *count; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == pc) {
            memmove(frames, frames + i, sizeof(void*) * static_cast<size_t>(*count - i));
            *count -= i;
            return true;
        }
    }
    return false;
}

// One capture request at a time (the walker holds gCaptureMutex). request holds the
// generation in the high half and the target thread id in the low half; whoever
// clears it first owns the outcome: the handler (it then fills frames and posts) or
// the walker when it gives up.
struct CaptureSlot {
    std::atomic<uint64_t> request{0};
    void* frames[kMaxFrames];
    int count = 0;
    bool exact = false;  // the first frame is the interrupted instruction itself
    sem_t done;
};

CaptureSlot gSlot;
std::mutex gCaptureMutex;
uint32_t gGeneration = 0;

int CaptureSignal() { return SIGRTMIN + 4; }

void OnCaptureSignal(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    uint64_t request = gSlot.request.load(std::memory_order_acquire);
    const auto self = static_cast<uint32_t>(syscall(SYS_gettid));
    if (request != 0 && static_cast<uint32_t>(request) == self) {
        void* local[kMaxFrames];
        int count = backtrace(local, kMaxFrames);
        const bool exact = TrimToContext(local, &count, ContextPc(context));
        if (gSlot.request.compare_exchange_strong(request, 0, std::memory_order_acq_rel)) {
            memcpy(gSlot.frames, local, sizeof(void*) * static_cast<size_t>(count));
            gSlot.count = count;
            gSlot.exact = exact;
            sem_post(&gSlot.done);
        }
    }
    errno = savedErrno;
}

bool InstallCaptureHandler() {
    static const bool installed = [] {
        // backtrace() loads the unwinder on its first call, which is not safe inside a handler.
        void* warm[2];
        backtrace(warm, 2);
        if (sem_init(&gSlot.done, 0, 0) != 0) return false;
        struct sigaction action {};
        action.sa_sigaction = &OnCaptureSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(CaptureSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// A thread that blocks the signal would only let the walker wait out its time-out.
bool ThreadBlocksSignal(uint32_t tid, int signal) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%u/status", tid);
    FILE* f = fopen(path, "re");
    if (!f) return true;  // gone
    char line[256];
    bool blocked = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "SigBlk:", 7) == 0) {
            const unsigned long long mask = strtoull(line + 7, nullptr, 16);
            blocked = (mask >> (signal - 1)) & 1;
            break;
        }
    }
    fclose(f);
    return blocked;
}

bool CaptureOtherThread(uint32_t tid, void** frames, int* count, bool* exact) {
    if (!InstallCaptureHandler()) return false;
    std::lock_guard<std::mutex> lock(gCaptureMutex);
    const int signal = CaptureSignal();
    if (ThreadBlocksSignal(tid, signal)) return false;
    const uint64_t request = (static_cast<uint64_t>(++gGeneration | 1u) << 32) | tid;
    gSlot.request.store(request, std::memory_order_release);
    if (syscall(SYS_tgkill, getpid(), tid, signal) != 0) {
        gSlot.request.store(0, std::memory_order_release);
        return false;
    }
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kCaptureTimeoutMs * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    for (;;) {
        if (sem_timedwait(&gSlot.done, &until) == 0) break;
        if (errno == EINTR) continue;
        uint64_t expected = request;
        if (gSlot.request.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return false;
        // The handler took the request just now; its post follows at once.
        while (sem_wait(&gSlot.done) != 0 && errno == EINTR) {
        }
        break;
    }
    memcpy(frames, gSlot.frames, sizeof(void*) * static_cast<size_t>(gSlot.count));
    *count = gSlot.count;
    *exact = gSlot.exact;
    return true;
}

std::string FileName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// "ns::f<int>(int, char)" -> "ns::f<int>": the text before the parameter list.
std::string NameOnly(const std::string& full) {
    int angle = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == '<') ++angle;
        if (c == '>' && angle > 0) --angle;
        if (c == '(' && angle == 0) {
            static const char kAnonymous[] = "(anonymous namespace)";
            if (full.compare(i, sizeof kAnonymous - 1, kAnonymous) == 0) {
                i += sizeof kAnonymous - 2;
                continue;
            }
            return full.substr(0, i);
        }
    }
    return full;
}

// The source line of an address. libdw finds the compile unit through .debug_aranges;
// compilers that leave that table out (clang by default) are served by asking each
// unit whether it covers the address.
const char* SourceLine(Dwfl_Module* module, Dwarf_Addr at, Dwarf_Addr* lineAddress, int* lineNumber) {
    Dwarf_Addr bias = 0;
    if (Dwfl_Line* line = dwfl_module_getsrc(module, at)) {
        // The nearest line of a unit that does not cover the address (code without debug
        // information next to code with it) names the wrong source.
        Dwarf_Die* unit = dwfl_linecu(line);
        if (unit && dwfl_module_getdwarf(module, &bias) && dwarf_haspc(unit, at - bias) <= 0) return nullptr;
        return dwfl_lineinfo(line, lineAddress, lineNumber, nullptr, nullptr, nullptr);
    }
    for (Dwarf_Die* unit = dwfl_module_nextcu(module, nullptr, &bias); unit;
         unit = dwfl_module_nextcu(module, unit, &bias)) {
        if (dwarf_haspc(unit, at - bias) <= 0) continue;
        Dwarf_Line* line = dwarf_getsrc_die(unit, at - bias);
        if (!line) return nullptr;
        Dwarf_Addr address = 0;
        if (dwarf_lineaddr(line, &address) != 0 || dwarf_lineno(line, lineNumber) != 0) return nullptr;
        *lineAddress = address + bias;
        return dwarf_linesrc(line, nullptr, nullptr);
    }
    return nullptr;
}

int CollectModule(Dwfl_Module* module, void**, const char*, Dwarf_Addr, void* arg) {
    static_cast<std::vector<Dwfl_Module*>*>(arg)->push_back(module);
    return DWARF_CB_OK;
}

}  // namespace

class SymbolEngine {
public:
    Dwfl* dwfl = nullptr;
    Dwfl_Callbacks callbacks{};
    char* debuginfoPath = nullptr;
    std::string searchPath;
    uint32_t processId = 0;
};

SymbolEngine* SymbolEngineOpen(uint32_t processId, void*, const std::string& searchPath) {
    auto* engine = new SymbolEngine;
    engine->processId = processId;
    engine->searchPath = searchPath;
    // libdw's search path: its default, then the folders of the given path (";"-separated;
    // symbol-server entries mean nothing here).
    std::string folders = ":.debug:/usr/lib/debug";
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(';', start);
        if (end == std::string::npos) end = searchPath.size();
        const std::string part = searchPath.substr(start, end - start);
        if (!part.empty() && part[0] == '/' && part.find(':') == std::string::npos) folders += ":" + part;
        start = end + 1;
    }
    engine->debuginfoPath = strdup(folders.c_str());
    engine->callbacks.find_elf = dwfl_linux_proc_find_elf;
    engine->callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
    engine->callbacks.debuginfo_path = &engine->debuginfoPath;
    engine->dwfl = dwfl_begin(&engine->callbacks);
    if (!engine->dwfl || !engine->debuginfoPath) {
        SymbolEngineClose(engine);
        return nullptr;
    }
    dwfl_report_begin(engine->dwfl);
    const int rc = dwfl_linux_proc_report(engine->dwfl, static_cast<pid_t>(processId));
    if (rc != 0 || dwfl_report_end(engine->dwfl, nullptr, nullptr) != 0) {
        SymbolEngineClose(engine);
        return nullptr;
    }
    return engine;
}

void SymbolEngineClose(SymbolEngine* engine) {
    if (!engine) return;
    if (engine->dwfl) dwfl_end(engine->dwfl);
    free(engine->debuginfoPath);
    delete engine;
}

std::string SymbolEngineSearchPath(SymbolEngine* engine) { return engine->searchPath; }

// What the Windows engine would report: line numbers loaded, no error dialogs.
uint32_t SymbolEngineOptions(SymbolEngine*) { return 0x210; }

std::string SymbolEngineUserName() {
    char buffer[1024];
    passwd record;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &record, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return std::string();
}

std::vector<StackModule> SymbolEngineLoadModules(SymbolEngine* engine) {
    std::vector<Dwfl_Module*> modules;
    dwfl_getmodules(engine->dwfl, &CollectModule, &modules, 0);
    std::vector<StackModule> listed;
    for (Dwfl_Module* module : modules) {
        Dwarf_Addr start = 0, end = 0;
        const char* name = dwfl_module_info(module, nullptr, &start, &end, nullptr, nullptr, nullptr, nullptr);
        StackModule m;
        m.imageName = name ? name : "";
        m.moduleName = FileName(m.imageName.c_str());
        m.base = start;
        m.size = end - start;
        Dwarf_Addr bias;
        if (dwfl_module_getdwarf(module, &bias)) {
            m.symType = kSymPdb;
        } else if (dwfl_module_getsymtab(module) > 0) {
            m.symType = kSymExport;
        } else {
            m.symType = kSymNone;
        }
        const char* debugFile = nullptr;
        dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &debugFile);
        m.symbolFile = debugFile ? debugFile : "";
        listed.push_back(std::move(m));
    }
    return listed;
}

void SymbolEngineLookup(SymbolEngine* engine, const StackFrame& frame, StackSymbol* symbol, StackErrorSink errors,
                        void* errorContext) {
    *symbol = StackSymbol();
    const Dwarf_Addr at = frame.returnAddress && frame.address > 0 ? frame.address - 1 : frame.address;
    Dwfl_Module* module = dwfl_addrmodule(engine->dwfl, at);
    if (!module) {
        errors(errorContext, "SymGetSymFromAddr64", 0, frame.address);
        errors(errorContext, "SymGetLineFromAddr64", 0, frame.address);
        errors(errorContext, "SymGetModuleInfo64", 0, frame.address);
        return;
    }
    GElf_Off offset = 0;
    GElf_Sym elfSymbol;
    const char* name = dwfl_module_addrinfo(module, at, &offset, &elfSymbol, nullptr, nullptr, nullptr);
    if (name) {
        symbol->haveSymbol = true;
        symbol->name = name;
        // Symbol versions ("memcpy@@GLIBC_2.14") are the linker's business, not the name's.
        const size_t version = symbol->name.find('@');
        if (version != std::string::npos && version > 0) symbol->name.resize(version);
        symbol->symbolDisplacement = frame.address - (at - offset);
        int status = 0;
        char* demangled = abi::__cxa_demangle(symbol->name.c_str(), nullptr, nullptr, &status);
        symbol->undFullName = status == 0 && demangled ? demangled : symbol->name;
        free(demangled);
        symbol->undName = NameOnly(symbol->undFullName);
    } else {
        errors(errorContext, "SymGetSymFromAddr64", 0, frame.address);
    }
    Dwarf_Addr lineAddress = 0;
    int lineNumber = 0;
    const char* file = SourceLine(module, at, &lineAddress, &lineNumber);
    if (file) {
        symbol->haveLine = true;
        symbol->file = file;
        symbol->line = static_cast<uint32_t>(lineNumber);
        symbol->lineDisplacement = static_cast<uint32_t>(frame.address - lineAddress);
    } else {
        errors(errorContext, "SymGetLineFromAddr64", 0, frame.address);
    }
    Dwarf_Addr start = 0, end = 0;
    const char* moduleName = dwfl_module_info(module, nullptr, &start, &end, nullptr, nullptr, nullptr, nullptr);
    symbol->haveModule = true;
    symbol->module.imageName = moduleName ? moduleName : "";
    symbol->module.moduleName = FileName(symbol->module.imageName.c_str());
    symbol->module.base = start;
    symbol->module.size = end - start;
    Dwarf_Addr bias;
    symbol->module.symType = dwfl_module_getdwarf(module, &bias) ? kSymPdb : kSymExport;
}

__attribute__((noinline)) bool CaptureThreadStack(SymbolEngine* engine, uint32_t threadId, const void* context,
                                                  StackReadMemory, void*, std::vector<StackFrame>* frames,
                                                  StackErrorSink, void*) {
    frames->clear();
    // Only this process's threads can be reached; memory is read in place, so a read
    // routine has nothing to replace.
    if (engine->processId != CurrentProcessId()) return false;
    void* raw[kMaxFrames];
    int count = 0;
    bool exact = false;
    if (threadId == 0 || threadId == CurrentThreadId()) {
        count = backtrace(raw, kMaxFrames);
        // Start at the caller: the frames before it are this function's (and, under a
        // sanitizer, its backtrace interceptor's).
        const auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
        if (!TrimToContext(raw, &count, caller) && count > 0) {
            memmove(raw, raw + 1, sizeof(void*) * static_cast<size_t>(--count));
        }
    } else if (!CaptureOtherThread(threadId, raw, &count, &exact)) {
        return false;
    }
    if (context && TrimToContext(raw, &count, ContextPc(context))) exact = true;
    for (int i = 0; i < count; ++i) {
        frames->push_back(StackFrame{reinterpret_cast<uint64_t>(raw[i]), !(i == 0 && exact)});
    }
    return true;
}

std::vector<ThreadListing> ProcessThreads() {
    std::vector<ThreadListing> threads;
    for (const uint32_t tid : NumberedEntries("/proc/self/task")) {
        ThreadListing t{tid, 0, 0};
        // The kernel's priority and nice value (fields 18 and 19 of stat).
        char path[64];
        snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
        long priority = 0, nice = 0;
        if (sscanf(StatFieldsAfterName(path).c_str(),
                   " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %ld %ld", &priority, &nice) == 2) {
            t.basePriority = static_cast<int32_t>(priority);
            t.deltaPriority = static_cast<int32_t>(nice);
        }
        threads.push_back(t);
    }
    return threads;
}

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace norb::detail
