// A last word from a crashing process: the crashing thread's stack, written from the
// signal (or exception) handler with async-signal-safe work only.
#pragma once

#include <string>

namespace norb::detail {

// Installs the handler for the fatal signals. With a path, the file is created when a
// crash happens; otherwise the lines go to fd. False when it cannot be installed.
bool CrashHandlerInstall(int fd, const std::string& path);

}  // namespace norb::detail
