// Without a window system, windows are norb's message targets.
#include "platform/window_message.h"

// The targets' queues are the message subsystem's exported ones.
#include <norb/message.h>

namespace norb::detail {

bool WindowPostMessage(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam) {
    return PostMsgToTarget(hWnd, message, wParam, lParam) != 0;
}

void WindowRemovePosted(HWND hWnd, uint32_t message) {
    TARGETMSG msg;
    while (PeekMsgFromTarget(hWnd, &msg, message, message, 1)) {
    }
}

}  // namespace norb::detail
