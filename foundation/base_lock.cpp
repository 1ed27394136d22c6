// Recursive lock and its scope guard.
#include <norb/foundation.h>

#include "platform/sync.h"

using namespace norb::detail;

// CBaseLock wraps a critical section that its holder may enter again, with one Unlock for each
// Lock. CAutoBaseLock holds it to the end of a scope, early returns included, and does nothing for
// a null lock.
CBaseLock::CBaseLock() { CsInit(&mCS); }
CBaseLock::~CBaseLock() { CsDelete(&mCS); }
void CBaseLock::Lock() { CsEnter(&mCS); }
int32_t CBaseLock::TryLock() { return CsTryEnter(&mCS) ? 1 : 0; }
void CBaseLock::Unlock() { CsLeave(&mCS); }
NORB_CRITICAL_SECTION* CBaseLock::GetCS() { return &mCS; }

CAutoBaseLock::CAutoBaseLock(CBaseLock* pLock) : mpLock(pLock) {
    if (mpLock) mpLock->Lock();
}
CAutoBaseLock::~CAutoBaseLock() {
    if (mpLock) mpLock->Unlock();
}
