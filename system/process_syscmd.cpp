// Shell commands with their output handed to a callback as it arrives.
#include <norb/core.h>
#include <norb/foundation.h>
#include <norb/process.h>
#include <norb/text.h>

#include <stdarg.h>

#include "platform/process.h"

namespace {

struct Output {
    SysCmdOutputCallback callback;
    uint64_t userValue;
};

void Deliver(void* context, const char* data, size_t length) {
    auto* output = static_cast<Output*>(context);
    output->callback(output->userValue, data, length);
}

}  // namespace

extern "C" {

// The command text goes to the shell exactly as the caller formatted it: running a
// command line is what this function is for.
int32_t do_syscmd_A(SysCmdOutputCallback callback, uint64_t userValue, int32_t* exitCode, const char* format, ...) {
    if (!format) return 0;
    va_list args;
    va_start(args, format);
    char* command = FormatStringValistA(nullptr, format, args);
    va_end(args);
    if (!command) return 0;
    DbgOutputA(2, "Call cmd:%s\r\n", command);
    Output output{callback, userValue};
    const bool ran = norb::detail::RunShellCommandA(command, callback ? &Deliver : nullptr, &output, exitCode);
    FreeFormatStringA(command);
    if (!ran) DbgOutputA(2, "CreateProcess Failed!\r\n");
    return ran ? 1 : 0;
}

int32_t do_syscmd_W(SysCmdOutputCallback callback, uint64_t userValue, int32_t* exitCode, const wchar16* format, ...) {
    if (!format) return 0;
    va_list args;
    va_start(args, format);
    wchar16* command = FormatStringValistW(nullptr, format, args);
    va_end(args);
    if (!command) return 0;
    DbgOutputW(2, W16("Call cmd:%ls\r\n"), command);
    Output output{callback, userValue};
    const bool ran = norb::detail::RunShellCommandW(command, callback ? &Deliver : nullptr, &output, exitCode);
    FreeFormatStringW(command);
    if (!ran) DbgOutputA(2, "CreateProcess Failed!\r\n");
    return ran ? 1 : 0;
}

}  // extern "C"
