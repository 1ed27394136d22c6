// Locks and events of the operating system, behind one interface.
#pragma once

#include <norb/types.h>

namespace norb::detail {

void CsInit(NORB_CRITICAL_SECTION* cs);
void CsDelete(NORB_CRITICAL_SECTION* cs);
void CsEnter(NORB_CRITICAL_SECTION* cs);
bool CsTryEnter(NORB_CRITICAL_SECTION* cs);
void CsLeave(NORB_CRITICAL_SECTION* cs);

using EventHandle = void*;

// A non-signalled event; null when it cannot be made.
EventHandle EventCreate(bool manualReset);
void EventClose(EventHandle event);
void EventSet(EventHandle event);
void EventReset(EventHandle event);
// 0 when signalled (an auto-reset event is consumed), NORB_WAIT_TIMEOUT, or NORB_WAIT_FAILED.
// timeoutMs NORB_INFINITE waits without limit.
uint32_t EventWait(EventHandle event, uint32_t timeoutMs);
// WaitForMultipleObjects on events: the index of the lowest signalled event (waitAll false),
// 0 once all are signalled (waitAll true), NORB_WAIT_TIMEOUT or NORB_WAIT_FAILED.
uint32_t EventWaitMultiple(uint32_t count, const EventHandle* events, bool waitAll, uint32_t timeoutMs);

}  // namespace norb::detail
