// Where finished log lines go directly.
#pragma once

#include <stddef.h>

namespace norb::detail {

// The debugger channel; on systems without one, stderr while a debugger is attached.
void DebuggerWrite(const char* text);
// The process's standard output, unchanged and flushed.
void StdoutWrite(const char* text, size_t length);

}  // namespace norb::detail
