// Stack walking on Windows with the debug-help library (dbghelp): StackWalk64 over a
// thread's context, SymGetSymFromAddr64 / SymGetLineFromAddr64 / SymGetModuleInfo64
// for names, the tool-help snapshot for modules and threads.
#include "platform/stack_trace.h"

#include <norb/types.h>

#include <dbghelp.h>
#include <tlhelp32.h>

#include <cxxabi.h>
#include <stdlib.h>
#include <string.h>

#include "platform/thread.h"

namespace norb::detail {

// Collects the addresses on a thread's stack and turns them into symbol, line and module names
// through one dbghelp session per engine. SymbolEngineLoadModules has to run after the open and
// before walks or lookups, since the session starts with no modules and dbghelp finds unwind data
// and names through the loaded ones. CaptureThreadStack yields bare addresses, and
// SymbolEngineLookup resolves them one at a time; both hand dbghelp failures to the caller's error
// sink. The engine owns its duplicated process handle until SymbolEngineClose.
class SymbolEngine {
public:
    HANDLE process = nullptr;
    uint32_t processId = 0;
};

namespace {

constexpr DWORD kNameLength = 1024;

// StackWalk64's memory routine has no user argument; walks run one at a time.
thread_local StackReadMemory tReadMemory = nullptr;
thread_local void* tReadUser = nullptr;

// Installed only when the caller gave a reader, so tReadMemory is set whenever this runs. The
// count starts at 0, so a reader that fails without setting it reports no bytes read.
BOOL CALLBACK ReadMemoryTrampoline(HANDLE process, DWORD64 address, PVOID buffer, DWORD size, LPDWORD read) {
    uint32_t done = 0;
    const int32_t ok = tReadMemory(process, address, buffer, size, &done, tReadUser);
    if (read) *read = done;
    return ok != 0;
}

// mingw's modules carry Itanium-mangled names, which UnDecorateSymbolName leaves alone.
void Undecorate(const char* name, std::string* plain, std::string* full) {
    // For example, _ZN3foo3barEi demangles to foo::bar(int): full keeps all of it, plain is cut at
    // the parenthesis and becomes foo::bar.
    if (strncmp(name, "_Z", 2) == 0) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status == 0 && demangled) {
            *full = demangled;
            const char* paren = strchr(demangled, '(');
            *plain = paren ? full->substr(0, static_cast<size_t>(paren - demangled)) : *full;
            // __cxa_demangle allocates its result with malloc, so it is released here, after both
            // strings have copied from it.
            free(demangled);
            return;
        }
        free(demangled);
    }
    // Reached by names without the _Z prefix and by those that would not demangle; if undecorating
    // fails too, the raw name is used.
    char buffer[kNameLength];
    *plain = UnDecorateSymbolName(name, buffer, kNameLength, UNDNAME_NAME_ONLY) ? buffer : name;
    *full = UnDecorateSymbolName(name, buffer, kNameLength, UNDNAME_COMPLETE) ? buffer : name;
}

}  // namespace

SymbolEngine* SymbolEngineOpen(uint32_t processId, void* process, const std::string& searchPath) {
    // dbghelp keys its sessions on the handle: every engine gets a handle of its own.
    HANDLE own = nullptr;
    // GetCurrentProcess gives the same pseudo-handle value each time; duplicating it yields a real
    // handle that can tell one session from another.
    HANDLE source = process ? static_cast<HANDLE>(process) : GetCurrentProcess();
    if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    // FALSE keeps dbghelp from loading the process's modules itself. An empty path becomes null,
    // which selects dbghelp's default search path.
    if (!SymInitialize(own, searchPath.empty() ? nullptr : searchPath.c_str(), FALSE)) {
        SetLastError(ERROR_DLL_INIT_FAILED);
        CloseHandle(own);
        return nullptr;
    }
    // These options are shared by the whole process, so new flags are added to those already set.
    // Without SYMOPT_LOAD_LINES the line lookups would find nothing.
    SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS);
    auto* engine = new SymbolEngine;
    engine->process = own;
    engine->processId = processId;
    return engine;
}

void SymbolEngineClose(SymbolEngine* engine) {
    if (!engine) return;
    // The session is looked up by this handle, so it must be ended before the handle is closed.
    SymCleanup(engine->process);
    CloseHandle(engine->process);
    delete engine;
}

std::string SymbolEngineSearchPath(SymbolEngine* engine) {
    char buffer[4096];
    return SymGetSearchPath(engine->process, buffer, sizeof buffer) ? buffer : "";
}

uint32_t SymbolEngineOptions(SymbolEngine*) { return SymGetOptions(); }

std::string SymbolEngineUserName() {
    char buffer[1024];
    DWORD size = sizeof buffer;
    return GetUserNameA(buffer, &size) ? buffer : "";
}

std::vector<StackModule> SymbolEngineLoadModules(SymbolEngine* engine) {
    std::vector<StackModule> listed;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, engine->processId);
    if (snapshot == INVALID_HANDLE_VALUE) return listed;
    MODULEENTRY32 entry;
    // Module32First fails unless dwSize is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        const auto base = reinterpret_cast<DWORD64>(entry.modBaseAddr);
        // The result is not checked: a module dbghelp cannot load is still listed with its path,
        // base and size from the snapshot.
        SymLoadModule64(engine->process, nullptr, entry.szExePath, entry.szModule, base, entry.modBaseSize);
        StackModule m;
        m.imageName = entry.szExePath;
        m.moduleName = entry.szModule;
        m.base = base;
        m.size = entry.modBaseSize;
        IMAGEHLP_MODULE64 info;
        memset(&info, 0, sizeof info);
        info.SizeOfStruct = sizeof info;
        if (SymGetModuleInfo64(engine->process, base, &info)) {
            m.symType = static_cast<uint32_t>(info.SymType);
            m.symbolFile = info.LoadedPdbName;
        }
        listed.push_back(std::move(m));
    }
    CloseHandle(snapshot);
    return listed;
}

// The three queries are independent. One that fails goes to the sink and leaves its part of the
// symbol at the defaults, so an address may have a module but no name or line. The sink is called
// without a null check and must be valid.
void SymbolEngineLookup(SymbolEngine* engine, const StackFrame& frame, StackSymbol* symbol, StackErrorSink errors,
                        void* errorContext) {
    *symbol = StackSymbol();
    const DWORD64 address = frame.address;
    // The name is written past the end of the structure, so the storage adds kNameLength bytes
    // behind it, the same limit dbghelp is given in MaxNameLength.
    alignas(IMAGEHLP_SYMBOL64) char storage[sizeof(IMAGEHLP_SYMBOL64) + kNameLength];
    auto* sym = reinterpret_cast<IMAGEHLP_SYMBOL64*>(storage);
    memset(storage, 0, sizeof storage);
    sym->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    sym->MaxNameLength = kNameLength;
    DWORD64 displacement = 0;
    if (SymGetSymFromAddr64(engine->process, address, &displacement, sym)) {
        symbol->haveSymbol = true;
        symbol->name = sym->Name;
        symbol->symbolDisplacement = displacement;
        Undecorate(sym->Name, &symbol->undName, &symbol->undFullName);
    } else {
        errors(errorContext, "SymGetSymFromAddr64", GetLastError(), address);
    }
    IMAGEHLP_LINE64 line;
    memset(&line, 0, sizeof line);
    line.SizeOfStruct = sizeof line;
    DWORD lineDisplacement = 0;
    if (SymGetLineFromAddr64(engine->process, address, &lineDisplacement, &line)) {
        symbol->haveLine = true;
        symbol->file = line.FileName ? line.FileName : "";
        symbol->line = line.LineNumber;
        symbol->lineDisplacement = lineDisplacement;
    } else {
        errors(errorContext, "SymGetLineFromAddr64", GetLastError(), address);
    }
    IMAGEHLP_MODULE64 module;
    memset(&module, 0, sizeof module);
    module.SizeOfStruct = sizeof module;
    if (SymGetModuleInfo64(engine->process, address, &module)) {
        symbol->haveModule = true;
        symbol->module.imageName = module.LoadedImageName;
        symbol->module.moduleName = module.ModuleName;
        symbol->module.base = module.BaseOfImage;
        symbol->module.symType = static_cast<uint32_t>(module.SymType);
    } else {
        errors(errorContext, "SymGetModuleInfo64", GetLastError(), address);
    }
}

// A threadId of 0 means the calling thread. The result is false only when another thread cannot be
// opened, suspended or read; a walk that breaks off early still returns true with the frames found
// so far.
bool CaptureThreadStack(SymbolEngine* engine, uint32_t threadId, const void* context, StackReadMemory readMemory,
                        void* readUser, std::vector<StackFrame>* frames, StackErrorSink errors, void* errorContext) {
    frames->clear();
    CONTEXT registers;
    memset(&registers, 0, sizeof registers);
    HANDLE thread = nullptr;
    const bool self = threadId == 0 || threadId == GetCurrentThreadId();
    bool skipOwnFrame = false;
    if (context) {
        registers = *static_cast<const CONTEXT*>(context);
    } else if (self) {
        // This captures the registers inside this very function, so the first frame walked is its
        // own and is dropped below.
        RtlCaptureContext(&registers);
        skipOwnFrame = true;
    }
    if (self) {
        thread = GetCurrentThread();
    } else {
        thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, threadId);
        if (!thread) return false;
        // The thread stays suspended until the walk ends, because its registers and stack would
        // otherwise change underneath. Every exit from here on has to resume it.
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
            CloseHandle(thread);
            return false;
        }
        if (!context) {
            registers.ContextFlags = CONTEXT_FULL;
            if (!GetThreadContext(thread, &registers)) {
                ResumeThread(thread);
                CloseHandle(thread);
                return false;
            }
        }
    }

    STACKFRAME64 frame;
    memset(&frame, 0, sizeof frame);
    frame.AddrPC.Offset = registers.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = registers.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = registers.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    tReadMemory = readMemory;
    tReadUser = readUser;
    for (int n = 0;; ++n) {
        // StackWalk64 advances frame and registers in place, which is why the caller's context was
        // copied.
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, engine->process, thread, &frame, &registers,
                         readMemory ? &ReadMemoryTrampoline : nullptr, SymFunctionTableAccess64, SymGetModuleBase64,
                         nullptr)) {
            errors(errorContext, "StackWalk64", GetLastError(), frame.AddrPC.Offset);
            break;
        }
        // A frame that returns to its own address is taken as a walk that no longer advances;
        // without this stop the loop might not end.
        if (frame.AddrPC.Offset == frame.AddrReturn.Offset) {
            errors(errorContext, "StackWalk64-Endless-Callstack!", 0, frame.AddrPC.Offset);
            break;
        }
        // With own frame F called by A, called by B, the walk sees F, A, B and stores A, B. A
        // context passed in loses no frame.
        if (!(skipOwnFrame && n == 0)) frames->push_back(StackFrame{frame.AddrPC.Offset, false});
        // A zero return address marks the outermost frame, tested after that frame has been
        // stored.
        if (frame.AddrReturn.Offset == 0) break;
    }
    tReadMemory = nullptr;
    if (!self) {
        ResumeThread(thread);
        CloseHandle(thread);
    }
    return true;
}

std::vector<ThreadListing> ProcessThreads() {
    std::vector<ThreadListing> threads;
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            threads.push_back(ThreadListing{entry.th32ThreadID, static_cast<int32_t>(entry.tpBasePri),
                                            static_cast<int32_t>(entry.tpDeltaPri)});
        }
    }
    CloseHandle(snapshot);
    return threads;
}

std::string CurrentDirectory() {
    char buffer[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, buffer);
    // When the buffer is too small the call returns the size it needs, which is not below
    // MAX_PATH, so a long path gives an empty string.
    return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

std::string ExecutablePath() {
    char buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A path that does not fit is cut and reported as MAX_PATH characters, so that value counts as
    // failure and no shortened path is returned.
    return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

}  // namespace norb::detail
