// Threads on pthreads.
//
// A thread is created running but parks until ThreadResume, so that callers can
// finish setting it up, as with a suspended Windows thread. POSIX has no safe way
// to end a thread at any instant, so ThreadTerminate cancels it (deferred): cancel
// requests are acted on only inside the ThreadEnterUserCode/ThreadLeaveUserCode
// bracket, at a blocking call or when the bracket is left, and the thread then
// unwinds without running any more of norb's code.
#include "platform/thread.h"

#include "platform/posix/proc_files.h"
#include "platform/posix/pthread_wait.h"

#include <norb/types.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace norb::detail {

namespace {

struct ThreadRecord {
    pthread_t thread{};
    std::atomic<int> refs{2};  // the handle and the running thread
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    bool published = false;
    bool resumed = false;
    bool finished = false;
    bool joined = false;
    bool inUserCode = false;
    bool terminate = false;
    uint32_t tid = 0;
    ThreadRoutine routine = nullptr;
    void* arg = nullptr;

    ThreadRecord() { InitMonotonicCond(&cond); }
    ~ThreadRecord() {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }
    void Release() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

thread_local ThreadRecord* tCurrent = nullptr;

// Whether the thread was asked to terminate, read under its lock after update has run there.
template <class Update>
bool TerminateAsked(ThreadRecord* record, Update update) {
    MutexGuard lock(&record->mutex);
    update(*record);
    return record->terminate;
}

constexpr uint32_t kCancelGraceMs = 100;

// Marks the record finished however the thread leaves, cancelled or not.
struct FinishOnExit {
    ThreadRecord* record;
    ~FinishOnExit() {
        {
            MutexGuard lock(&record->mutex);
            record->finished = true;
            pthread_cond_broadcast(&record->cond);
        }
        record->Release();
    }
};

void* Trampoline(void* p) {
    auto* record = static_cast<ThreadRecord*>(p);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    tCurrent = record;
    FinishOnExit finish{record};
    {
        MutexGuard lock(&record->mutex);
        record->tid = static_cast<uint32_t>(syscall(SYS_gettid));
        record->published = true;
        pthread_cond_broadcast(&record->cond);
        while (!record->resumed) pthread_cond_wait(&record->cond, &record->mutex);
    }
    record->routine(record->arg);
    return nullptr;
}

ThreadRecord* AsRecord(ThreadHandle h) { return static_cast<ThreadRecord*>(h); }

}  // namespace

ThreadHandle ThreadCreateSuspended(size_t stackSize, ThreadRoutine routine, void* arg, uint32_t* threadId) {
    auto* record = new (std::nothrow) ThreadRecord;
    if (!record) return nullptr;
    record->routine = routine;
    record->arg = arg;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        size_t size = stackSize < minimum ? minimum : stackSize;
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }
    int rc = pthread_create(&record->thread, &attr, Trampoline, record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete record;
        return nullptr;
    }
    MutexGuard lock(&record->mutex);
    while (!record->published) pthread_cond_wait(&record->cond, &record->mutex);
    if (threadId) *threadId = record->tid;
    return record;
}

void ThreadResume(ThreadHandle h) {
    ThreadRecord* record = AsRecord(h);
    MutexGuard lock(&record->mutex);
    record->resumed = true;
    pthread_cond_broadcast(&record->cond);
}

void ThreadSetPriority(ThreadHandle, int32_t) {
    // Threads of a normal process share one scheduling priority on Linux; 0 is that.
}

uint32_t ThreadWait(ThreadHandle h, uint32_t timeoutMs) {
    ThreadRecord* record = AsRecord(h);
    const Deadline deadline(timeoutMs);
    MutexGuard lock(&record->mutex);
    while (!record->finished) {
        if (!deadline.Wait(&record->cond, &record->mutex)) break;
    }
    if (!record->finished) return NORB_WAIT_TIMEOUT;
    // Past finished the thread still runs its exit work: thread-local destructors, and
    // those that libraries such as OpenSSL register for their per-thread state. It has
    // ended, as a Windows thread has when its handle is signalled, once it is joined.
    // The thread takes the record's lock no more after finished, so it may be held here.
    if (!record->joined) {
        pthread_join(record->thread, nullptr);
        record->joined = true;
    }
    return 0;
}

void ThreadClose(ThreadHandle h) {
    ThreadRecord* record = AsRecord(h);
    {
        MutexGuard lock(&record->mutex);
        if (!record->joined) pthread_detach(record->thread);
    }
    record->Release();
}

void ThreadTerminate(ThreadHandle h) {
    ThreadRecord* record = AsRecord(h);
    bool inUserCode;
    {
        MutexGuard lock(&record->mutex);
        record->terminate = true;
        inUserCode = record->inUserCode;
        if (inUserCode) pthread_cancel(record->thread);
    }
    if (inUserCode) {
        // A thread blocked in a call ends within microseconds; give it that long so
        // that it is gone before its owner frees what it was waiting on. A thread
        // that computes without blocking is left to end when its call returns.
        ThreadWait(h, kCancelGraceMs);
    } else {
        // Outside caller code the thread only runs norb's own short steps.
        ThreadWait(h, NORB_INFINITE);
    }
}

void ThreadExitIfTerminated() {
    ThreadRecord* record = tCurrent;
    if (record && TerminateAsked(record, [](ThreadRecord&) {})) pthread_exit(nullptr);
}

void ThreadEnterUserCode() {
    ThreadRecord* record = tCurrent;
    if (!record) return;
    if (TerminateAsked(record, [](ThreadRecord& r) { r.inUserCode = !r.terminate; })) pthread_exit(nullptr);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

void ThreadLeaveUserCode() {
    ThreadRecord* record = tCurrent;
    if (!record) return;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    if (TerminateAsked(record, [](ThreadRecord& r) { r.inUserCode = false; })) pthread_exit(nullptr);
}

NoTerminateScope::NoTerminateScope() : mPrevious(0) { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &mPrevious); }
NoTerminateScope::~NoTerminateScope() { pthread_setcancelstate(mPrevious, nullptr); }

// The thread's CPU clock gives its whole processor time with nanosecond resolution;
// the kernel's share comes from the thread's stat record (clock ticks), and the rest
// is user time.
bool ThreadCpuTimes(ThreadHandle h, uint64_t* kernel100ns, uint64_t* user100ns) {
    pthread_t thread;
    uint32_t tid;
    if (h == CurrentThreadPseudoHandle()) {
        thread = pthread_self();
        tid = CurrentThreadId();
    } else {
        ThreadRecord* record = AsRecord(h);
        MutexGuard lock(&record->mutex);
        if (record->finished) return false;
        thread = record->thread;
        tid = record->tid;
    }
    clockid_t clock;
    timespec total;
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &total) != 0) return false;
    const uint64_t all = static_cast<uint64_t>(total.tv_sec) * 10000000ull + static_cast<uint64_t>(total.tv_nsec) / 100;
    uint64_t kernel = 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
    unsigned long long stime = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks > 0 && sscanf(StatFieldsAfterName(path).c_str(), " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %llu",
                            &stime) == 1) {
        kernel = stime * 10000000ull / static_cast<uint64_t>(ticks);
    }
    if (kernel > all) kernel = all;
    *kernel100ns = kernel;
    *user100ns = all - kernel;
    return true;
}

uint32_t CurrentThreadId() {
    static thread_local uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
    return tid;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace norb::detail
