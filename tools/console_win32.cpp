/*
 * Reads stderr's console handle for mode and width, and lets InterruptHook pass console events to
 * a plain function through one process-wide atomic pointer.
 */
#include "console.h"

#include <windows.h>

#include <atomic>

namespace norbtool {

bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges are inclusive, hence the + 1: a window from column 0 to 119 is 120 wide.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {

std::atomic<void (*)()> gHandler{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // FALSE leaves other events to the next handler in the chain.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (void (*handler)() = gHandler.load()) handler();
    return TRUE;
}

}  // namespace

InterruptHook::InterruptHook(void (*handler)()) {
    gHandler.store(handler);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptHook::~InterruptHook() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    gHandler.store(nullptr);
}

}  // namespace norbtool
