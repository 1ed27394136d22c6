// Window message queues of the platform (norb's message targets where there is no window system).
#pragma once

#include <norb/types.h>

namespace norb::detail {

// Appends a message to the window's queue (PostMessageW); false for an unknown window.
bool WindowPostMessage(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam);
// Takes every message with exactly this id off the window's queue (PeekMessageW, PM_REMOVE).
void WindowRemovePosted(HWND hWnd, uint32_t message);

#if !defined(_WIN32)
// Where there is no window system, a window is a queue under a handle that is never
// handed out twice, so a stale handle finds nothing instead of somebody else's queue.

// A new window with an empty queue.
HWND WindowCreate();
// Drops the window's queue and wakes its waiters; the handle is invalid afterwards.
void WindowDestroy(HWND hWnd);
// The oldest queued message whose id lies in [filterMin, filterMax], taken off the queue
// when remove is set (PeekMessageW); false when there is none or the window is unknown.
bool WindowPeekMessage(HWND hWnd, TARGETMSG* msg, uint32_t filterMin, uint32_t filterMax, bool remove);
// Waits up to timeoutMs (NORB_INFINITE: no limit) until the queue holds a message; false
// on time-out or when the window is unknown or destroyed meanwhile.
bool WindowWaitMessage(HWND hWnd, uint32_t timeoutMs);
#endif

}  // namespace norb::detail
