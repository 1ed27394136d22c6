// The tool's own terminal: whether stderr is one, how wide it is, and the hook that hears
// of Ctrl-C and termination requests. POSIX and Windows each have their file behind it.
#pragma once

namespace norbtool {

// True when stderr is a terminal (a console on Windows).
bool StderrIsTerminal();
// The column count of the terminal on stderr; 0 when it is not one or does not say.
int StderrColumns();

// While it lives, Ctrl-C and termination requests (SIGINT and SIGTERM; the console's
// Ctrl-C, Ctrl-Break and close events on Windows) call the handler instead of ending the
// process; the handling before it comes back when it ends. One hook at a time. The
// handler runs in a signal handler (on a thread of its own on Windows): it may only set
// atomic flags and make calls that are safe there.
class InterruptHook {
public:
    explicit InterruptHook(void (*handler)());
    ~InterruptHook();
    InterruptHook(const InterruptHook&) = delete;
    InterruptHook& operator=(const InterruptHook&) = delete;
};

}  // namespace norbtool
