// Threads of the operating system, behind one interface.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

using ThreadHandle = void*;
using ThreadRoutine = void (*)(void* arg);

// Creates a thread that runs routine(arg) once ThreadResume is called; null on failure.
// stackSize 0 is the platform default. *threadId receives the new thread's id.
ThreadHandle ThreadCreateSuspended(size_t stackSize, ThreadRoutine routine, void* arg, uint32_t* threadId);
void ThreadResume(ThreadHandle thread);
// 0 is normal priority; other values follow the platform's scale where it has one.
void ThreadSetPriority(ThreadHandle thread, int32_t priority);
// 0 once the thread has ended, NORB_WAIT_TIMEOUT otherwise.
uint32_t ThreadWait(ThreadHandle thread, uint32_t timeoutMs);
// Releases the handle; a running thread goes on without it.
void ThreadClose(ThreadHandle thread);
// Ends the thread without waiting for the code between ThreadEnterUserCode and
// ThreadLeaveUserCode to return. The handle stays valid until ThreadClose.
void ThreadTerminate(ThreadHandle thread);

// Bracket the caller-supplied code that ThreadTerminate may cut short. Where the
// platform cannot end a thread at any instant, the thread ends at the next blocking
// call inside the bracket or when it leaves the bracket.
void ThreadEnterUserCode();
void ThreadLeaveUserCode();
// Ends the calling thread here when ThreadTerminate was called for it.
void ThreadExitIfTerminated();

// Keeps ThreadTerminate from cutting the current thread short for the scope's
// lifetime (held while internal locks are taken inside caller-supplied code).
class NoTerminateScope {
public:
    NoTerminateScope();
    ~NoTerminateScope();
    NoTerminateScope(const NoTerminateScope&) = delete;
    NoTerminateScope& operator=(const NoTerminateScope&) = delete;

private:
    int mPrevious;
};

// The calling thread, as Windows' GetCurrentThread() pseudo-handle names it.
inline ThreadHandle CurrentThreadPseudoHandle() { return reinterpret_cast<ThreadHandle>(static_cast<intptr_t>(-2)); }
// Processor time the thread has spent in the kernel and in user code, in 100 ns units;
// false when it cannot be read (the thread has ended).
bool ThreadCpuTimes(ThreadHandle thread, uint64_t* kernel100ns, uint64_t* user100ns);

uint32_t CurrentThreadId();
uint32_t CurrentProcessId();

}  // namespace norb::detail
