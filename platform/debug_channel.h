// Where finished log lines go directly.
#pragma once

#include <stddef.h>

namespace norb::detail {

// The debugger channel; on systems without one, stderr while a debugger is attached.
// copyToStderr also writes the line to stderr, debugger or not.
void DebuggerWrite(const char* text, size_t length, bool copyToStderr);
// The process's standard output, unchanged and flushed.
void StdoutWrite(const char* text, size_t length);

}  // namespace norb::detail
