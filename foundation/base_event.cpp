// Events with microsecond time-outs, and the wait on several of them.
#include <norb/foundation.h>

#include "platform/sync.h"

#include <vector>

using namespace norb::detail;

namespace norb::detail {
// An event pairs a platform handle with a lock and a waiting flag. Set, Reset and changes of the
// flag hold the lock, but the waits run without it, so another thread can signal in the meantime.
// WaitMultiEvent reaches the handles and flags through EventAccess and waits on up to 64 events in
// one platform call.
struct EventAccess {
    static bool Usable(CBaseEvent* e) { return e && e->mpLock; }
    static void SetWaiting(CBaseEvent* e, int32_t waiting) { e->SetWaiting(waiting); }
    static EventHandle Handle(CBaseEvent* e) { return e->mhEvent; }
};
}  // namespace norb::detail

namespace {
// False, after the log line "Event(<event>) <what>", for an event without its lock.
bool LockPresent(const CBaseEvent* event, const CBaseLock* lock, const char* what) {
    if (lock) return true;
    DbgOutputA(4, "Event(%p) %s\r\n", static_cast<const void*>(event), what);
    return false;
}
}  // namespace

CBaseEvent::CBaseEvent(CBaseLock* pLock, int32_t bManualReset)
    : mWaiting(0), mhEvent(EventCreate(bManualReset != 0)), mpLock(pLock), mLockSupplied(pLock ? 1 : 0) {
    if (!mhEvent) DbgOutputA(4, "Event(%p) Construct: cannot create event (condition)\r\n", static_cast<void*>(this));
    // A lock made here is deleted by the destructor; a supplied one stays the caller's and must
    // outlive the event.
    if (!mpLock) mpLock = new CBaseLock;
}

CBaseEvent::~CBaseEvent() {
    if (mhEvent) EventClose(mhEvent);
    mhEvent = nullptr;
    if (!mLockSupplied) delete mpLock;
    mpLock = nullptr;
}

void CBaseEvent::SetWaiting(int32_t waiting) {
    CAutoBaseLock guard(mpLock);
    mWaiting.store(waiting, std::memory_order_relaxed);
}

void CBaseEvent::Set() {
    if (!LockPresent(this, mpLock, "Wait: mpLock is NULL")) return;
    CAutoBaseLock guard(mpLock);
    if (mhEvent) EventSet(mhEvent);
}

void CBaseEvent::Reset() {
    if (!LockPresent(this, mpLock, "Reset: mpMutex is NULL")) return;
    CAutoBaseLock guard(mpLock);
    if (mhEvent) EventReset(mhEvent);
}

int32_t CBaseEvent::Wait() {
    if (!LockPresent(this, mpLock, "Wait: mpLock is NULL")) return 0;
    SetWaiting(1);
    if (mhEvent) EventWait(mhEvent, NORB_INFINITE);
    SetWaiting(0);
    return 1;
}

int32_t CBaseEvent::Wait(uint64_t ms) {
    if (ms == UINT64_MAX) return Wait();
    // A count that microseconds cannot hold is the longest finite wait, not a wrapped one.
    return WaitUS(ms > (UINT64_MAX - 1) / 1000 ? UINT64_MAX - 1 : ms * 1000);
}

int32_t CBaseEvent::WaitUS(uint64_t us) {
    if (us == UINT64_MAX) return Wait();
    if (!LockPresent(this, mpLock, "WaitUS: mpMutex is NULL")) return 0;
    SetWaiting(1);
    // The platform takes a 32-bit millisecond count; 0xFFFFFFFF means no limit there. A longer
    // wait is the longest finite one, not the count cut to 32 bits (which could be 0).
    const uint64_t total = us / 1000;
    const uint32_t ms = total > 0xFFFFFFFFu ? 0xFFFFFFFEu : static_cast<uint32_t>(total);
    bool signalled = mhEvent && EventWait(mhEvent, ms) == 0;
    SetWaiting(0);
    return signalled ? 1 : 0;
}

// The flag is a plain 0 or 1, not a number of waiting threads.
int32_t CBaseEvent::IsWaiting() { return mWaiting.load(std::memory_order_relaxed); }

extern "C" uint32_t WaitMultiEvent(uint32_t count, CBaseEvent** ppEvents, int32_t bWaitAll, uint32_t timeoutMs) {
    if (count == 0 || count > 64 || !ppEvents) return NORB_WAIT_FAILED;
    // Every entry is checked before a flag is set, so a refused call leaves no event marked as
    // waiting.
    for (uint32_t i = 0; i < count; ++i) {
        if (!EventAccess::Usable(ppEvents[i])) return NORB_WAIT_FAILED;
    }
    std::vector<EventHandle> handles(count);
    for (uint32_t i = 0; i < count; ++i) {
        EventAccess::SetWaiting(ppEvents[i], 1);
        handles[i] = EventAccess::Handle(ppEvents[i]);
    }
    uint32_t result = EventWaitMultiple(count, handles.data(), bWaitAll != 0, timeoutMs);
    for (uint32_t i = 0; i < count; ++i) EventAccess::SetWaiting(ppEvents[i], 0);
    return result;
}
