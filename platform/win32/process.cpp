// Processes on Windows: the system's own process, mutex, pipe and version calls.
#include "platform/process.h"

#include "platform/text_convert.h"

#include <psapi.h>
#include <winver.h>

#include <wchar.h>

namespace norb::detail {

namespace {

// Looks up, lists and ends processes, runs shell commands with their output captured, marks a name
// as in use through a named mutex, and reads the executable's write time and a file's version
// string. A command goes from RunShellCommandA through RunShellCommandW, which makes the pipe and
// starts the child, to FinishChild, which drains the pipe and closes the handles. The process
// lookups keep their handle in a small owner that closes it on return. The only lasting state is
// the mutex a successful MarkerHold leaves open.
class Handle {
public:
    explicit Handle(HANDLE h) : mHandle(h) {}
    ~Handle() {
        // Null is the empty value, which is what OpenProcess returns on failure.
        // INVALID_HANDLE_VALUE, the failure value of CreateFileW, would pass as an open handle
        // here.
        if (mHandle) CloseHandle(mHandle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return mHandle; }
    explicit operator bool() const { return mHandle != nullptr; }

private:
    HANDLE mHandle;
};

// The record NtQueryInformationProcess fills for ProcessBasicInformation.
struct BasicInformation {
    // The system fills this record by position, so the order and the pointer-wide fields must stay
    // as they are.
    LONG_PTR exitStatus;
    PVOID pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG_PTR basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR inheritedFromUniqueProcessId;
};
using NtQueryInformationProcessFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

struct PipeEnds {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

bool CreateOutputPipe(PipeEnds* ends) {
    // TRUE makes both ends inheritable; the read end loses that again below.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&ends->read, &ends->write, &sa, 0)) return false;
    // Only the write end goes to the child.
    SetHandleInformation(ends->read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool FinishChild(PROCESS_INFORMATION& pi, PipeEnds& ends, ShellOutputSink sink, void* context, int32_t* exitCode) {
    // The parent's copy of the write end must go first: while it is open, ReadFile would never
    // report the end of the output and the loop would hang.
    CloseHandle(ends.write);
    char piece[4096];
    DWORD n = 0;
    // Reading one byte less than the buffer, at most 4095, leaves room for the terminator. A piece
    // can end in the middle of a line or a multibyte character.
    while (ReadFile(ends.read, piece, sizeof piece - 1, &n, nullptr) && n > 0) {
        piece[n] = 0;
        if (sink) sink(context, piece, n);
    }
    // Waiting comes after draining: a child blocked on a full pipe would never exit.
    WaitForSingleObject(pi.hProcess, INFINITE);
    if (exitCode) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        *exitCode = static_cast<int32_t>(code);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(ends.read);
    return true;
}

// The image path of process pid through QueryFullProcessImageNameA or W.
template <class Ch>
bool ImagePath(uint32_t pid, BOOL(WINAPI* query)(HANDLE, DWORD, Ch*, PDWORD), std::basic_string<Ch>* path) {
    Handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!process) return false;
    Ch buffer[MAX_PATH];
    // On input the capacity in characters, on output the length without the terminator. A path
    // that does not fit makes the query fail.
    DWORD size = MAX_PATH;
    if (!query(process.get(), 0, buffer, &size)) return false;
    path->assign(buffer, size);
    return true;
}

}  // namespace

MarkerState MarkerProbe(const wstring16& name) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    // Read before CloseHandle, which may change the last error. An existing mutex still yields a
    // valid handle, so only the error tells the cases apart.
    const DWORD error = GetLastError();
    if (h) CloseHandle(h);
    if (error == ERROR_ALREADY_EXISTS) return MarkerState::Held;
    if (error == ERROR_ACCESS_DENIED) return MarkerState::Denied;
    return MarkerState::Free;
}

bool MarkerHold(const wstring16& name) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (!h) return false;
    if (error == ERROR_ALREADY_EXISTS) {
        // Keeping this handle would prolong the other holder's marker after that holder has ended.
        CloseHandle(h);
        return false;
    }
    return true;  // the handle stays open until the process ends
}

bool ProcessImagePathA(uint32_t pid, std::string* path) { return ImagePath(pid, &QueryFullProcessImageNameA, path); }

bool ProcessImagePathW(uint32_t pid, wstring16* path) { return ImagePath(pid, &QueryFullProcessImageNameW, path); }

int32_t ProcessParentId(int32_t pid) {
    Handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process) return -1;
    static const auto query = reinterpret_cast<NtQueryInformationProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    if (!query) return -1;
    BasicInformation info{};
    ULONG length = 0;
    // A negative status is a failure. The id found is the one recorded at creation: the parent may
    // have ended and its id been reused.
    if (query(process.get(), 0 /* ProcessBasicInformation */, &info, sizeof info, &length) < 0) return -1;
    return static_cast<int32_t>(info.inheritedFromUniqueProcessId);
}

std::vector<uint32_t> ProcessIds() {
    // Grown until the system's list fits, so no process is left out.
    std::vector<DWORD> ids(1024);
    for (;;) {
        DWORD bytes = 0;
        const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!K32EnumProcesses(ids.data(), capacity, &bytes)) return {};
        // A completely filled buffer may have been cut short, so only a smaller count is accepted:
        // 1024 ids fill 4096 bytes, and the next try has room for 2048.
        if (bytes < capacity) {
            ids.resize(bytes / sizeof(DWORD));
            break;
        }
        ids.resize(ids.size() * 2);
    }
    std::vector<uint32_t> listed;
    for (DWORD id : ids) {
        // Id 0 is the system's idle process.
        if (id != 0) listed.push_back(id);
    }
    return listed;
}

bool ProcessTerminate(uint32_t pid) {
    Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    // The process ends with exit code 0, and may still be shutting down when this returns.
    return process && TerminateProcess(process.get(), 0);
}

bool RunShellCommandW(const wchar16* command, ShellOutputSink sink, void* context, int32_t* exitCode) {
    PipeEnds ends;
    if (!CreateOutputPipe(&ends)) return false;
    std::wstring line = std::wstring(L"Cmd.exe /C ") + command;
    STARTUPINFOW si;
    GetStartupInfoW(&si);
    si.hStdOutput = ends.write;
    si.hStdError = ends.write;
    si.wShowWindow = SW_HIDE;
    si.dwFlags |= STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to the command line, hence the mutable string. Inheritance must be
    // TRUE for the child to receive the pipe's write end.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(ends.read);
        CloseHandle(ends.write);
        return false;
    }
    return FinishChild(pi, ends, sink, context, exitCode);
}

// CreateProcessA would convert the command from the active code page all the same.
bool RunShellCommandA(const char* command, ShellOutputSink sink, void* context, int32_t* exitCode) {
    return RunShellCommandW(NarrowToWide(command).c_str(), sink, context, exitCode);
}

bool ExecutableLastWriteTime(SYSTEMTIME* local) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut short.
    if (n == 0 || n >= MAX_PATH) return false;
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME written, localTime;
    const bool read = GetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    return read && FileTimeToLocalFileTime(&written, &localTime) && FileTimeToSystemTime(&localTime, local);
}

bool FileVersionText(const wstring16& path, wstring16* value, bool* hasValue) {
    value->clear();
    *hasValue = false;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return false;
    void* translation = nullptr;
    UINT length = 0;
    // The length here is in bytes: 4 covers one pair of a language and a code page. Only the first
    // pair is used.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &length) || length < 4) {
        return false;
    }
    const auto* pair = static_cast<const WORD*>(translation);
    wchar_t query[64];
    // The pair 0x0409, 0x04b0 gives \StringFileInfo\040904b0\FileVersion.
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", pair[0], pair[1]);
    void* text = nullptr;
    if (VerQueryValueW(block.data(), query, &text, &length) && text) {
        *hasValue = true;
        const auto* chars = static_cast<const wchar_t*>(text);
        // For a string the length counts characters, and the terminator may be among them. The
        // text lies inside block, so it is copied out before block goes.
        for (UINT i = 0; i < length && chars[i]; ++i) value->push_back(chars[i]);
    }
    // Also reached without a FileVersion string: the result is then true with *hasValue false and
    // an empty value.
    return true;
}

}  // namespace norb::detail
