// A named worker thread that calls ThreadLoop until told to stop, with a pause gate.
#include <norb/foundation.h>

#include "platform/thread.h"

#include <string.h>

using namespace norb::detail;

namespace {
// StartThread creates a suspended thread, fills in the object and lets it run; WrapThreadFunc then
// calls ThreadLoop until it returns 0 or mNeedExit is set. mRunEvent is the gate passed before
// each call. Whoever exchanges mhThread for null owns the handle and closes it, so it is released
// once. The worker never takes mStartStopLock itself, which lets StopThread wait for it with that
// lock held.
void ThreadStart(void* arg) { static_cast<CBaseThread*>(arg)->WrapThreadFunc(); }

// Handle values are logged with "%08x", as 32-bit numbers.
unsigned HandleText(void* h) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)); }
}  // namespace

// The run event is manual-reset, so the gate stays open from pass to pass until PauseThread closes
// it. mExit begins at 1 because no thread runs yet.
CBaseThread::CBaseThread()
    : mNeedExit(0),
      mpInterface(nullptr),
      mParam(0),
      mRunEvent(nullptr, 1),
      mExit(1),
      mAutoDetach(0),
      mhThread(nullptr),
      mThreadId(0),
      mName{} {}

CBaseThread::~CBaseThread() { StopThread(); }

void CBaseThread::JoinAndReleaseHandle() {
    void* h = mhThread.exchange(nullptr);
    if (!h) return;
    ThreadWait(h, NORB_INFINITE);
    ThreadClose(h);
}

int32_t CBaseThread::StartThread(const char* name, IThreadFuncInterface* pInterface, uint64_t param, int32_t priority,
                                 int32_t stackSize, int32_t bAutoDetach) {
    // While a thread is running, another start returns 1 and ignores its arguments.
    if (mhThread.load() && mExit.load() == 0) return 1;
    // A thread that ended by itself without auto detach leaves its handle behind, and it must be
    // released before a new one is stored.
    if (mhThread.load() && mExit.load() == 1) {
        CAutoBaseLock guard(&mStartStopLock);
        JoinAndReleaseHandle();
    }
    // A longer name is cut to leave room for the terminator, and null gives an empty name.
    size_t n = name ? strnlen(name, sizeof mName - 1) : 0;
    if (n) memcpy(mName, name, n);
    mName[n] = '\0';

    void* h = nullptr;
    {
        CAutoBaseLock guard(&mStartStopLock);
        uint32_t tid = 0;
        // Suspended creation keeps the worker from running before its interface, parameter, id and
        // handle are stored, so ThreadResume has to come last.
        h = ThreadCreateSuspended(stackSize > 0 ? static_cast<size_t>(stackSize) : 0, ThreadStart, this, &tid);
        if (h) {
            mAutoDetach = bAutoDetach;
            mpInterface = pInterface;
            mParam = param;
            // An earlier stop leaves this at 1, which would end the new worker after its first
            // pass.
            mNeedExit.store(0);
            mExit.store(0);
            // An earlier PauseThread may have left the gate closed.
            mRunEvent.Set();
            ThreadSetPriority(h, priority);
            mThreadId.store(tid);
            mhThread.store(h);
            ThreadResume(h);
        }
    }
    if (!h) {
        mExit.store(1);
        DbgOutputA(2, "thread create failed, thread name=%s\r\n", name ? name : "unknown");
        return 0;
    }
    DbgOutputA(2, "thread create success, thread handle=0x%08x, id=%d, name=%s\r\n", HandleText(h),
               static_cast<int>(mThreadId.load()), mName);
    return 1;
}

void CBaseThread::WrapThreadFunc() {
    mRunEvent.Wait();
    uint32_t tid = mThreadId.load();
    DbgOutputA(2, "thread information, name=%s, tid=%lu(0x%08x)\r\n", mName, static_cast<unsigned long>(tid), tid);
    if (!mpInterface) return;

    auto runOnce = [this] {
        ThreadEnterUserCode();
        int32_t more = mpInterface->ThreadLoop(mParam);
        ThreadLeaveUserCode();
        return more;
    };
    int32_t more = runOnce();
    while (more) {
        // The stop checks come after the gate because a stop opens it, and a released worker must
        // see the request before it calls ThreadLoop again.
        mRunEvent.Wait();
        ThreadExitIfTerminated();
        if (mNeedExit.load()) break;
        more = runOnce();
    }

    // From here on StartThread treats the thread as finished and accepts a new start.
    mExit.store(1);
    DbgOutputA(2, "thread exit, name=%s, tid=%lu(0x%08x)\r\n", mName, static_cast<unsigned long>(tid), tid);
    if (mAutoDetach) {
        // Once the handle is released the owner may free this object, so nothing of
        // it is touched afterwards. Whoever takes the handle out releases it: this
        // thread or a concurrent stop.
        char name[sizeof mName];
        memcpy(name, mName, sizeof name);
        mThreadId.store(0);
        if (void* h = mhThread.exchange(nullptr)) {
            ThreadClose(h);
            DbgOutputA(2, "thread auto detach exit over, name=%s, tid=%lu(0x%08x)\r\n", name,
                       static_cast<unsigned long>(tid), tid);
        }
    }
}

void CBaseThread::StopThread() {
    CAutoBaseLock guard(&mStartStopLock);
    // The request must be set before the gate opens, or a paused worker could wake, find no
    // request and run another pass.
    mNeedExit.store(1);
    mRunEvent.Set();
    // The handle is null if no thread was started, or if it was already joined or detached itself.
    // Then only the state is reset, so the destructor can call this in each of these cases.
    if (void* h = mhThread.exchange(nullptr)) {
        uint32_t tid = mThreadId.load();
        DbgOutputA(2, "prepare exit thread..., name=%s, tid=%lu(0x%08x)\r\n", mName, static_cast<unsigned long>(tid),
                   tid);
        // The wait has no limit, so a long ThreadLoop call holds up the stop until it returns.
        ThreadWait(h, NORB_INFINITE);
        ThreadClose(h);
        DbgOutputA(2, "thread exit over, name=%s, tid=%lu(0x%08x)\r\n", mName, static_cast<unsigned long>(tid), tid);
    }
    mThreadId.store(0);
    mExit.store(1);
}

// Unlike StopThread, this does not wait for the current ThreadLoop call to return.
void CBaseThread::StopThreadImmediate() {
    CAutoBaseLock guard(&mStartStopLock);
    mNeedExit.store(1);
    if (void* h = mhThread.exchange(nullptr)) {
        // A thread held at the gate is let through, and ends there without running on.
        mRunEvent.Set();
        ThreadTerminate(h);
        ThreadClose(h);
    }
    mThreadId.store(0);
    mExit.store(1);
}

// A pause takes effect at the next gate; a ThreadLoop call already under way runs to its end.
void CBaseThread::PauseThread() { mRunEvent.Reset(); }
void CBaseThread::ResumeThread() { mRunEvent.Set(); }
int32_t CBaseThread::IsThreadExit() { return mExit.load() ? 1 : 0; }
int32_t CBaseThread::IsThreadNeedExit() { return mNeedExit.load(); }
void* CBaseThread::GetThreadHandle() { return mhThread.load(); }
const char* CBaseThread::GetThreadName() { return mName; }
