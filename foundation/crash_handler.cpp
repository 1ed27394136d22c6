// Crash stack dumps to a descriptor or a file of the caller's choice.
#include <norb/foundation.h>

#include "platform/crash_handler.h"
#include "platform/text_convert.h"

extern "C" {

int32_t InstallCrashHandlerFD(int32_t fd) {
    return fd >= 0 && norb::detail::CrashHandlerInstall(fd, std::string()) ? 1 : 0;
}

int32_t InstallCrashHandlerA(const char* path) {
    return path && path[0] && norb::detail::CrashHandlerInstall(-1, path) ? 1 : 0;
}

int32_t InstallCrashHandlerW(const wchar16* path) {
    return path && path[0] && norb::detail::CrashHandlerInstall(-1, norb::detail::WideToNarrow(path)) ? 1 : 0;
}

}  // extern "C"
