// Locks and events on Windows: critical sections and event objects, waited on by
// the system itself, so auto-reset consumption and the multi-object rules are
// Windows' own.
#include "platform/sync.h"

namespace norb::detail {

void CsInit(NORB_CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
void CsDelete(NORB_CRITICAL_SECTION* cs) { DeleteCriticalSection(cs); }
void CsEnter(NORB_CRITICAL_SECTION* cs) { EnterCriticalSection(cs); }
bool CsTryEnter(NORB_CRITICAL_SECTION* cs) { return TryEnterCriticalSection(cs) != FALSE; }
void CsLeave(NORB_CRITICAL_SECTION* cs) { LeaveCriticalSection(cs); }

namespace {
uint32_t WaitResult(DWORD r, uint32_t count) {
    if (r < WAIT_OBJECT_0 + count) return r - WAIT_OBJECT_0;
    if (r == WAIT_TIMEOUT) return NORB_WAIT_TIMEOUT;
    return NORB_WAIT_FAILED;
}
}  // namespace

EventHandle EventCreate(bool manualReset) { return CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr); }

void EventClose(EventHandle event) { CloseHandle(event); }

void EventSet(EventHandle event) { SetEvent(event); }

void EventReset(EventHandle event) { ResetEvent(event); }

uint32_t EventWait(EventHandle event, uint32_t timeoutMs) {
    if (!event) return NORB_WAIT_FAILED;
    return WaitResult(WaitForSingleObject(event, timeoutMs), 1);
}

uint32_t EventWaitMultiple(uint32_t count, const EventHandle* events, bool waitAll, uint32_t timeoutMs) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !events) return NORB_WAIT_FAILED;
    return WaitResult(WaitForMultipleObjects(count, events, waitAll ? TRUE : FALSE, timeoutMs), count);
}

}  // namespace norb::detail
