// Message targets: the platform's windows where there is no window system.
#include <norb/message.h>

#include "platform/window_message.h"

using namespace norb::detail;

// Passes each call on to the window layer in platform/window_message.h, so a target is a window
// handle made by CreateMsgTarget and ended by DestroyMsgTarget; the layer's bool results become 1
// or 0 for callers.
HWND CreateMsgTarget(void) { return WindowCreate(); }

void DestroyMsgTarget(HWND hWnd) { WindowDestroy(hWnd); }

int32_t PostMsgToTarget(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam) {
    return WindowPostMessage(hWnd, message, wParam, lParam) ? 1 : 0;
}

int32_t PeekMsgFromTarget(HWND hWnd, TARGETMSG* pMsg, uint32_t filterMin, uint32_t filterMax, int32_t bRemove) {
    return WindowPeekMessage(hWnd, pMsg, filterMin, filterMax, bRemove != 0) ? 1 : 0;
}

int32_t WaitMsgFromTarget(HWND hWnd, uint32_t timeoutMs) { return WindowWaitMessage(hWnd, timeoutMs) ? 1 : 0; }
