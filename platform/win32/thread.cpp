// Threads on Windows: CreateThread suspended, TerminateThread for the immediate stop.
//
// TerminateThread ends a thread wherever it is. Inside the caller's ThreadLoop that
// is what an immediate stop means; inside norb's own steps (the run gate, the log
// with its lock, the allocator) it would leave a lock held for ever. So every
// thread made here keeps a small state word: whether it runs caller code, how many
// NoTerminateScopes it is inside, and whether it is to end. ThreadTerminate kills
// it only while it runs caller code outside such a scope; a thread in norb's own
// code ends by itself at its next ThreadEnterUserCode / ThreadExitIfTerminated or
// when its routine returns, and ThreadTerminate waits for that. No lock is taken
// by a thread that may be killed, so none can be left held.
#include "platform/thread.h"

#include <norb/types.h>

#include <atomic>
#include <new>
#include <unordered_map>

namespace norb::detail {

namespace {

constexpr uint32_t kUserCode = 1u << 0;   // between ThreadEnterUserCode and ThreadLeaveUserCode
constexpr uint32_t kTerminate = 1u << 1;  // ThreadTerminate was called
constexpr uint32_t kKilling = 1u << 2;    // ThreadTerminate is about to kill it
constexpr uint32_t kScopeOne = 1u << 3;   // NoTerminateScope depth, in the bits above

struct ThreadRecord {
    ThreadRoutine routine;
    void* arg;
    std::atomic<uint32_t> state{0};
    std::atomic<int> refs{2};  // the handle and the running thread

    void Release() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

thread_local ThreadRecord* tCurrent = nullptr;

// Handle to record, for the calls that get only the handle.
SRWLOCK gRecordsLock = SRWLOCK_INIT;
std::unordered_map<HANDLE, ThreadRecord*>& Records() {
    static auto* records = new std::unordered_map<HANDLE, ThreadRecord*>;
    return *records;
}

ThreadRecord* FindRecord(HANDLE h) {
    AcquireSRWLockShared(&gRecordsLock);
    auto it = Records().find(h);
    ThreadRecord* record = it == Records().end() ? nullptr : it->second;
    ReleaseSRWLockShared(&gRecordsLock);
    return record;
}

[[noreturn]] void ExitCurrent() {
    ThreadRecord* record = tCurrent;
    tCurrent = nullptr;
    record->Release();
    ExitThread(0);
}

// The thread is being killed: wait here, holding nothing, until it is.
[[noreturn]] void AwaitKill() {
    for (;;) Sleep(INFINITE);
}

DWORD WINAPI Trampoline(LPVOID p) {
    auto* record = static_cast<ThreadRecord*>(p);
    tCurrent = record;
    record->routine(record->arg);
    tCurrent = nullptr;
    record->Release();
    return 0;
}

}  // namespace

ThreadHandle ThreadCreateSuspended(size_t stackSize, ThreadRoutine routine, void* arg, uint32_t* threadId) {
    auto* record = new (std::nothrow) ThreadRecord{routine, arg};
    if (!record) return nullptr;
    DWORD tid = 0;
    // The size is the stack's reservation; pages are committed as the stack grows.
    HANDLE h = CreateThread(nullptr, stackSize, Trampoline, record,
                            CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &tid);
    if (!h) {
        delete record;
        return nullptr;
    }
    AcquireSRWLockExclusive(&gRecordsLock);
    Records()[h] = record;
    ReleaseSRWLockExclusive(&gRecordsLock);
    if (threadId) *threadId = tid;
    return h;
}

void ThreadResume(ThreadHandle thread) { ResumeThread(thread); }

void ThreadSetPriority(ThreadHandle thread, int32_t priority) { SetThreadPriority(thread, priority); }

uint32_t ThreadWait(ThreadHandle thread, uint32_t timeoutMs) {
    return WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0 ? 0 : NORB_WAIT_TIMEOUT;
}

void ThreadClose(ThreadHandle thread) {
    AcquireSRWLockExclusive(&gRecordsLock);
    auto it = Records().find(thread);
    ThreadRecord* record = it == Records().end() ? nullptr : it->second;
    if (record) Records().erase(it);
    ReleaseSRWLockExclusive(&gRecordsLock);
    CloseHandle(thread);
    if (record) record->Release();
}

void ThreadTerminate(ThreadHandle thread) {
    ThreadRecord* record = FindRecord(thread);
    uint32_t s = record->state.fetch_or(kTerminate) | kTerminate;
    for (;;) {
        if (!(s & kUserCode)) {
            // In norb's own steps: the thread ends by itself before running caller code again.
            WaitForSingleObject(thread, INFINITE);
            return;
        }
        if (s < kScopeOne) {
            if (record->state.compare_exchange_weak(s, s | kKilling)) break;
            continue;
        }
        // Inside a NoTerminateScope (a log call): a moment until it leaves.
        Sleep(1);
        s = record->state.load();
    }
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, INFINITE);
    record->Release();  // the killed thread's own reference
}

void ThreadEnterUserCode() {
    ThreadRecord* record = tCurrent;
    if (!record) return;
    uint32_t s = record->state.load();
    do {
        if (s & kTerminate) ExitCurrent();
    } while (!record->state.compare_exchange_weak(s, s | kUserCode));
}

void ThreadLeaveUserCode() {
    ThreadRecord* record = tCurrent;
    if (!record) return;
    uint32_t s = record->state.load();
    do {
        if (s & kKilling) AwaitKill();
    } while (!record->state.compare_exchange_weak(s, s & ~kUserCode));
    if (s & kTerminate) ExitCurrent();
}

void ThreadExitIfTerminated() {
    ThreadRecord* record = tCurrent;
    if (record && (record->state.load() & kTerminate)) ExitCurrent();
}

NoTerminateScope::NoTerminateScope() : mPrevious(0) {
    ThreadRecord* record = tCurrent;
    if (!record) return;
    uint32_t s = record->state.load();
    do {
        if (s & kKilling) AwaitKill();
    } while (!record->state.compare_exchange_weak(s, s + kScopeOne));
    mPrevious = 1;
}

NoTerminateScope::~NoTerminateScope() {
    if (mPrevious) tCurrent->state.fetch_sub(kScopeOne);
}

bool ThreadCpuTimes(ThreadHandle thread, uint64_t* kernel100ns, uint64_t* user100ns) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(static_cast<HANDLE>(thread), &created, &exited, &kernel, &user)) return false;
    *kernel100ns = (static_cast<uint64_t>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
    *user100ns = (static_cast<uint64_t>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
    return true;
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace norb::detail
