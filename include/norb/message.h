// Delayed window messages, and the message targets that stand in for windows where there are none.
#pragma once

#include <norb/core.h>
#include <norb/foundation.h>

#if !defined(_WIN32)
extern "C" {
// A new message target with an empty queue; null only when out of handles.
NORB_API HWND CreateMsgTarget(void);
// Drops the target's queue and wakes its waiters; the handle is invalid afterwards.
NORB_API void DestroyMsgTarget(HWND hWnd);
// Appends a message to the target's queue (as PostMessageW); 0 for an unknown target.
NORB_API int32_t PostMsgToTarget(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam);
// The oldest queued message whose id lies in [filterMin, filterMax] (0, 0xFFFFFFFF for
// any), removed when bRemove is non-zero (as PeekMessageW with PM_REMOVE). 1 when found.
NORB_API int32_t PeekMsgFromTarget(HWND hWnd, TARGETMSG* pMsg, uint32_t filterMin, uint32_t filterMax, int32_t bRemove);
// Waits up to timeoutMs (0xFFFFFFFF: no limit) until the queue holds a message: 1 then,
// 0 on time-out or when the target is unknown or destroyed meanwhile.
NORB_API int32_t WaitMsgFromTarget(HWND hWnd, uint32_t timeoutMs);
}
#endif

// Told by the engine after it has posted a message, on its "DelayMsg" thread with the
// engine's lock held (it is recursive: the callback may post and withdraw messages, but
// must not stop the engine, which waits for that thread).
class NORB_API IDelayMSGPostCallback {
public:
    virtual ~IDelayMSGPostCallback() {}
    // Called once for each message the engine posted, with the values given to DelayPostMsg.
    virtual void OnDelayMsgPosted(HWND hOwner, HWND hTarget, uint32_t message, uint64_t wParam, int64_t lParam,
                                  uint64_t userValue) = 0;
};

// One worker thread that posts window messages when their delays have passed.
class NORB_API CDelayPostMsgEngine : public IThreadFuncInterface {
public:
    CDelayPostMsgEngine();
    ~CDelayPostMsgEngine() override;
    CDelayPostMsgEngine(const CDelayPostMsgEngine&) = delete;
    CDelayPostMsgEngine& operator=(const CDelayPostMsgEngine&) = delete;

    int32_t ThreadLoop(uint64_t param) override;

    // Starts the worker ("DelayMsg").
    void Start();
    // Stops the worker and drops every pending message unposted.
    void Stop();
    // Posts message to hTarget delayMs from now; hOwner only names the requester.
    void DelayPostMsg(uint32_t delayMs, HWND hOwner, HWND hTarget, uint32_t message, uint64_t wParam, int64_t lParam,
                      IDelayMSGPostCallback* pCallback, uint64_t userValue);
    // Withdraws the pending messages of the pair (message 0xFFFFFFFF: every message);
    // bRemovePosted also takes copies already posted off the target's queue.
    void RemoveDelayPostMsg(HWND hOwner, HWND hTarget, uint32_t message, int32_t bRemovePosted);
    // As RemoveDelayPostMsg for every pair.
    void RemoveAllDelayPostMsg(uint32_t message, int32_t bRemovePosted);

private:
    struct Record;
    struct Index;

    void PostDueMessages();
    // Milliseconds until the earliest pending message is due; NORB_INFINITE when none is.
    uint32_t WaitTime();
    // Takes a record out of the index; the list entry goes at the next compaction.
    void Withdraw(Record* record, int32_t bRemovePosted) NORB_REQUIRES(mLock);
    void CompactList() NORB_REQUIRES(mLock);
    void ReleaseAll();

    std::atomic<int32_t> mStop;
    CBaseLock mLock;
    CBaseEvent mWakeEvent;
    CBaseThread mThread;
    CPtrListCtrl mList NORB_GUARDED_BY(mLock);
    // Pending records ordered by due time and by window pair, beside the list, so
    // that neither posting nor withdrawing walks every pending message.
    Index* mpIndex NORB_PT_GUARDED_BY(mLock);
};
