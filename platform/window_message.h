// Window message queues of the platform (norb's message targets where there is no window system).
#pragma once

#include <norb/types.h>

namespace norb::detail {

// Appends a message to the window's queue (PostMessageW); false for an unknown window.
bool WindowPostMessage(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam);
// Takes every message with exactly this id off the window's queue (PeekMessageW, PM_REMOVE).
void WindowRemovePosted(HWND hWnd, uint32_t message);

}  // namespace norb::detail
