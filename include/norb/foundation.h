// Runtime foundation: debug log, locks and events, worker threads, clock.
#pragma once

#include <norb/types.h>

#include <atomic>

#if defined(_WIN32)
typedef CRITICAL_SECTION NORB_CRITICAL_SECTION;
#else
#  include <pthread.h>
// The platform lock record inside CBaseLock: a recursive mutex here, CRITICAL_SECTION on Windows.
typedef pthread_mutex_t NORB_CRITICAL_SECTION;
#endif

// ---------------------------------------------------------------- debug log

// Receives every finished log line: user data, level, line, length in bytes.
typedef void (*DbgOutputCallback)(void* pUserData, int32_t level, const char* line, int32_t length);

extern "C" {
// Writes one line at level 0..4 (" DIWE"); the message carries its own line end.
NORB_API void DbgOutputA(int32_t level, const char* format, ...);
// As DbgOutputA with a UTF-16 format; the line is delivered as narrow text.
NORB_API void DbgOutputW(int32_t level, const wchar16* format, ...);
// Turns the tag on or off and sets its text (first 127 characters; null empties it).
NORB_API void DbgOutputSetTag(int32_t enable, const char* tag);
// 0: "hh:mm:ss.mmm ", 1: "yyyy/mm/dd hh:mm:ss.mmm ", other: no time.
NORB_API void DbgOutputSetTimeType(int32_t type);
// Non-zero adds "(pid:%5d, lwp:%5d) " to every line.
NORB_API void DbgOutputSetIncludePIDTID(int32_t enable);
// 0: debugger channel, 1: standard output, other: no direct output.
NORB_API void DbgOutputSetDisplayType(int32_t type);
// Registers a callback, or updates the user data of one already registered.
NORB_API void DbgOutputAddCallback(DbgOutputCallback callback, void* pUserData);
// Removes a registered callback; unknown callbacks are ignored.
NORB_API void DbgOutputDelCallback(DbgOutputCallback callback);
// Removes every callback.
NORB_API void DbgOutputDelAllCallback(void);
}

// ---------------------------------------------------------------- locks and events

// Recursive mutual-exclusion lock.
class NORB_API CBaseLock {
public:
    CBaseLock();
    virtual ~CBaseLock();
    CBaseLock(const CBaseLock&) = delete;
    CBaseLock& operator=(const CBaseLock&) = delete;

    // Blocks until the lock is held by this thread.
    void Lock();
    // Non-zero when the lock was taken (also when this thread already holds it), 0 at once otherwise.
    int32_t TryLock();
    // Releases one level of the lock.
    void Unlock();
    // The platform lock record.
    NORB_CRITICAL_SECTION* GetCS();

private:
    NORB_CRITICAL_SECTION mCS;
};

// Holds a CBaseLock (or nothing, for null) for its lifetime.
class NORB_API CAutoBaseLock {
public:
    // Takes pLock (when not null) until the destructor releases it.
    explicit CAutoBaseLock(CBaseLock* pLock);
    virtual ~CAutoBaseLock();
    CAutoBaseLock(const CAutoBaseLock&) = delete;
    CAutoBaseLock& operator=(const CAutoBaseLock&) = delete;

private:
    CBaseLock* mpLock;
};

class CBaseEvent;
namespace norb::detail {
struct EventAccess;
}
extern "C" {
// Waits for one (bWaitAll 0) or all of up to 64 events: index / 0, 258 on time-out, 0xFFFFFFFF on failure.
NORB_API uint32_t WaitMultiEvent(uint32_t count, CBaseEvent** ppEvents, int32_t bWaitAll, uint32_t timeoutMs);
}

// Auto-reset (default) or manual-reset event with timed waits.
class NORB_API CBaseEvent {
public:
    // A non-signalled event, manual-reset when bManualReset is non-zero; pLock guards it (null: an own lock).
    explicit CBaseEvent(CBaseLock* pLock = nullptr, int32_t bManualReset = 0);
    virtual ~CBaseEvent();
    CBaseEvent(const CBaseEvent&) = delete;
    CBaseEvent& operator=(const CBaseEvent&) = delete;

    // Signals the event.
    void Set();
    // Makes the event non-signalled.
    void Reset();
    // Waits without limit; returns 1.
    int32_t Wait();
    // Waits up to ms milliseconds (all ones: no limit); 1 when signalled, 0 on time-out.
    int32_t Wait(uint64_t ms);
    // Waits up to us/1000 milliseconds (all ones: no limit); 1 when signalled, 0 on time-out.
    int32_t WaitUS(uint64_t us);
    // 1 while a thread waits on this event.
    int32_t IsWaiting();

private:
    // WaitMultiEvent's way in (a friend function would drop its dllimport on Windows).
    friend struct norb::detail::EventAccess;
    void SetWaiting(int32_t waiting);

    std::atomic<int32_t> mWaiting;
    void* mhEvent;
    CBaseLock* mpLock;
    int32_t mLockSupplied;
};

// Results and the endless time-out of WaitMultiEvent, as the Windows names have them.

// WaitMultiEvent's result when the time-out passed first.
constexpr uint32_t NORB_WAIT_TIMEOUT = 258;
// WaitMultiEvent's result when it cannot wait (no events, more than 64, a null one).
constexpr uint32_t NORB_WAIT_FAILED = 0xFFFFFFFFu;
// The time-out that never passes.
constexpr uint32_t NORB_INFINITE = 0xFFFFFFFFu;

// ---------------------------------------------------------------- worker threads

// Work done by a CBaseThread: ThreadLoop is called until it returns 0 or the thread is stopped.
class NORB_API IThreadFuncInterface {
public:
    virtual ~IThreadFuncInterface() {}
    // One round of work with the thread's parameter; non-zero asks for another call, 0 ends the thread.
    virtual int32_t ThreadLoop(uint64_t param) = 0;
};

// One named worker thread calling IThreadFuncInterface::ThreadLoop, with a pause gate between calls.
class NORB_API CBaseThread {
public:
    CBaseThread();
    virtual ~CBaseThread();
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;

    // Starts the thread (or keeps the running one); 1 when a thread runs afterwards, 0 on failure.
    int32_t StartThread(const char* name, IThreadFuncInterface* pInterface, uint64_t param,
                        int32_t priority = 0, int32_t stackSize = 0, int32_t bAutoDetach = 0);
    // Asks the loop to end at the next call boundary and waits until the thread has ended.
    void StopThread();
    // Ends the thread without waiting for ThreadLoop to return.
    void StopThreadImmediate();
    // Holds the loop at the next call boundary.
    void PauseThread();
    // Lets a paused loop go on.
    void ResumeThread();
    // 1 when no loop is running.
    int32_t IsThreadExit();
    // 1 once a stop was asked for.
    int32_t IsThreadNeedExit();
    // The platform thread handle, null when there is none.
    void* GetThreadHandle();
    // The stored name (at most 127 characters).
    const char* GetThreadName();

    // Body of the worker thread.
    void WrapThreadFunc();

private:
    void JoinAndReleaseHandle();

    CBaseLock mStartStopLock;
    std::atomic<int32_t> mNeedExit;
    IThreadFuncInterface* mpInterface;
    uint64_t mParam;
    CBaseEvent mRunEvent;
    std::atomic<int32_t> mExit;
    int32_t mAutoDetach;
    std::atomic<void*> mhThread;
    std::atomic<uint32_t> mThreadId;
    char mName[128];
};

// ---------------------------------------------------------------- clock and delays

extern "C" {
// Milliseconds since system start, wrapping after 2^32 ms.
NORB_API uint32_t MS_GetTime(void);
// Blocks for ms milliseconds; 0xFFFFFFFF blocks without limit.
NORB_API void HQ_Sleep(uint32_t ms);
// Spins until at least us microseconds have passed; returns the microseconds elapsed.
NORB_API int64_t MS_BusyDelay(uint32_t us);
}
