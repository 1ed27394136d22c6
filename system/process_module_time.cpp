// Last-write time of the host executable.
#include <norb/process.h>

#include <stdio.h>

#include "platform/process.h"

namespace {

char gModuleTime[64];

}  // namespace

extern "C" {

// An executable whose time cannot be read shows all zeros, so the text keeps its layout.
char* GetModuleLastWriteTimeA(void) {
    SYSTEMTIME t{};
    if (!norb::detail::ExecutableLastWriteTime(&t)) t = SYSTEMTIME{};
    snprintf(gModuleTime, sizeof gModuleTime, "%04d/%02d/%02d_%02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    return gModuleTime;
}

}  // extern "C"
