// The remote file helper's server in a process of its own, killed (SIGKILL, or
// TerminateProcess on Windows) on request.
#pragma once

#include <stdio.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>
#endif

#include <cstdint>
#include <string>

#ifndef NORB_TEST_RF_HELPER
#error "NORB_TEST_RF_HELPER names the helper program"
#endif

// The helper's exit status when it killed itself: as the shell reports a SIGKILL.
constexpr int kHelperKilledStatus = 128 + 9;

// The helper program. On Windows it lies beside this program (NORB_TEST_RF_HELPER is
// its file name), and the command line is cmd's.
inline std::string HelperCommand(const std::string& arguments) {
#if defined(_WIN32)
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string folder = self;
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + NORB_TEST_RF_HELPER + " " + arguments;
#else
    // exec: the shell gives way to the helper, so that no shell reports its death.
    return "exec " NORB_TEST_RF_HELPER " " + arguments;
#endif
}

struct ChildServer {
    FILE* out = nullptr;
    uint16_t port = 0;
    int pid = 0;
    ChildServer() {
        out = popen(HelperCommand("server").c_str(), "r");
        unsigned p = 0;
        int id = 0;
        if (out && fscanf(out, "%u %d", &p, &id) == 2) {
            port = static_cast<uint16_t>(p);
            pid = id;
        }
    }
    void Kill() {
#if defined(_WIN32)
        if (HANDLE process = pid > 0 ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid)) : nullptr) {
            TerminateProcess(process, kHelperKilledStatus);
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
#else
        if (pid > 0) kill(pid, SIGKILL);
#endif
        pid = 0;
    }
    ~ChildServer() {
        Kill();
        if (out) pclose(out);
    }
};
