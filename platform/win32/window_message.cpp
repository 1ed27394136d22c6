// Window messages through the window system's own queues.
#include "platform/window_message.h"

namespace norb::detail {

bool WindowPostMessage(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam) {
    return PostMessageW(hWnd, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) != 0;
}

void WindowRemovePosted(HWND hWnd, uint32_t message) {
    // Reaches only windows of the calling thread; a filter of 0..0 takes every message.
    MSG msg;
    while (PeekMessageW(&msg, hWnd, message, message, PM_REMOVE)) {
    }
}

}  // namespace norb::detail
