// The crash handler on Windows: an unhandled-exception filter (access violations,
// illegal instructions, arithmetic faults) and the C runtime's SIGABRT handler. The
// stack is unwound from the faulting context with the unwind tables
// (RtlLookupFunctionEntry / RtlVirtualUnwind), which allocates nothing; each line names
// the module and the frame's offset in it. The exception then goes on to the system's
// default handling, and SIGABRT to its default action.
#include "platform/crash_handler.h"

#include <norb/types.h>

#include <io.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

namespace norb::detail {

namespace {

constexpr int kMaxFrames = 64;

int gFd = -1;
char gPath[4096];
bool gHavePath = false;
volatile LONG gCrashing = 0;

void WriteText(HANDLE out, const char* text) {
    DWORD written = 0;
    WriteFile(out, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

void WriteStack(CONTEXT* context) {
    if (InterlockedExchange(&gCrashing, 1) != 0) return;
    HANDLE out = INVALID_HANDLE_VALUE;
    bool own = false;
    if (gHavePath) {
        out =
            CreateFileA(gPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        own = true;
    } else if (gFd >= 0) {
        out = reinterpret_cast<HANDLE>(_get_osfhandle(gFd));
    }
    if (out == INVALID_HANDLE_VALUE) return;
    char line[1024];
    const DWORD tid = GetCurrentThreadId();
    snprintf(line, sizeof line, "ShowCallstack: thread id=%lu\r\n", static_cast<unsigned long>(tid));
    WriteText(out, line);
    CONTEXT registers = *context;
    for (int i = 0; i < kMaxFrames && registers.Rip != 0; ++i) {
        const DWORD64 pc = registers.Rip;
        HMODULE module = nullptr;
        char path[MAX_PATH] = "";
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(pc), &module);
        if (module) GetModuleFileNameA(module, path, MAX_PATH);
        const char* slash = strrchr(path, '\\');
        const char* name = slash ? slash + 1 : path;
        if (module && name[0]) {
            snprintf(line, sizeof line, "%p (%s): (filename not available): %s+0x%llx\r\n", reinterpret_cast<void*>(pc),
                     name, name, static_cast<unsigned long long>(pc - reinterpret_cast<DWORD64>(module)));
        } else {
            snprintf(line, sizeof line,
                     "%p ((module-name not available)): (filename not available): (function-name not available)\r\n",
                     reinterpret_cast<void*>(pc));
        }
        WriteText(out, line);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(pc, &imageBase, nullptr);
        if (!function) {
            // A leaf function: the return address is on top of the stack.
            registers.Rip = *reinterpret_cast<DWORD64*>(registers.Rsp);
            registers.Rsp += 8;
        } else {
            PVOID handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, pc, function, &registers, &handlerData, &establisher,
                             nullptr);
        }
    }
    snprintf(line, sizeof line, "ShowCallstack End: thread id=%lu\r\n\r\n", static_cast<unsigned long>(tid));
    WriteText(out, line);
    if (own) CloseHandle(out);
}

LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
    WriteStack(pointers->ContextRecord);
    return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int signal) {
    CONTEXT context;
    RtlCaptureContext(&context);
    WriteStack(&context);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

bool CrashHandlerInstall(int fd, const std::string& path) {
    if (path.empty() && fd < 0) return false;
    if (path.size() >= sizeof gPath) return false;
    memcpy(gPath, path.c_str(), path.size() + 1);
    gHavePath = !path.empty();
    gFd = fd;
    SetUnhandledExceptionFilter(&OnException);
    return signal(SIGABRT, &OnAbort) != SIG_ERR;
}

}  // namespace norb::detail
