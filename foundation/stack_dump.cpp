// Stack dumps of the calling thread and of every thread, and thread processor times.
#include <norb/foundation.h>

#include "platform/stack_trace.h"
#include "platform/thread.h"

extern "C" {

// Writes thread stacks through a StackWalker, for the calling thread or for each listed thread in
// turn, and reads a thread's processor times.
void DumpThreadStack(void) {
    StackWalker walker;
    walker.ShowCallstack();
}

void DumpAllThreadsStack(const wchar16* path) {
    const std::vector<norb::detail::ThreadListing> threads = norb::detail::ProcessThreads();
    if (threads.empty()) return;
    // One walker serves all threads, so the modules are loaded once. Only its own lines go to the
    // file; the headings go to the debug log.
    StackWalker walker(path, norb::detail::CurrentProcessId(), nullptr);
    DbgOutputA(2, "dump thread callstack...\r\n\r\n");
    for (const norb::detail::ThreadListing& t : threads) {
        DbgOutputA(2, "THREAD ID=0x%08X, base priority=%d, delta priority=%d\r\n", t.threadId, t.basePriority,
                   t.deltaPriority);
        walker.ShowCallstack(t.threadId);
        DbgOutputA(2, "THREAD ID=0x%08X dump complete\r\n\r\n", t.threadId);
    }
}

int32_t GetThreadRunTimeInfoIn_Win32(void* hThread, uint64_t* kernelTime, uint64_t* userTime) {
    // Cleared first, so a failed call leaves zeros.
    if (kernelTime) *kernelTime = 0;
    if (userTime) *userTime = 0;
    uint64_t kernel100ns = 0, user100ns = 0;
    if (!hThread || !norb::detail::ThreadCpuTimes(hThread, &kernel100ns, &user100ns)) return 0;
    // From 100 ns units to whole milliseconds, truncated: 156250 becomes 15.
    if (kernelTime) *kernelTime = kernel100ns / 10000;
    if (userTime) *userTime = user100ns / 10000;
    return 1;
}

}  // extern "C"
