// The remote file helper's server in a process of its own, killed with SIGKILL on request.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/types.h>

#include <cstdint>

#ifndef NORB_TEST_RF_HELPER
#  error "NORB_TEST_RF_HELPER names the helper program"
#endif

struct ChildServer {
    FILE* out = nullptr;
    uint16_t port = 0;
    pid_t pid = 0;
    ChildServer() {
        // exec: the shell gives way to the server, so that no shell reports its death.
        out = popen("exec " NORB_TEST_RF_HELPER " server", "r");
        unsigned p = 0;
        int id = 0;
        if (out && fscanf(out, "%u %d", &p, &id) == 2) {
            port = static_cast<uint16_t>(p);
            pid = id;
        }
    }
    void Kill() {
        if (pid > 0) kill(pid, SIGKILL);
        pid = 0;
    }
    ~ChildServer() {
        Kill();
        if (out) pclose(out);
    }
};
