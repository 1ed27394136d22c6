/*
 * Asks isatty and ioctl about stderr's descriptor, and lets InterruptHook pass SIGINT and SIGTERM
 * to a plain function through one process-wide atomic pointer.
 */
#include "console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace norbtool {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StderrColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

namespace {

std::atomic<void (*)()> gHandler{nullptr};
struct sigaction gPreviousInt, gPreviousTerm;

void OnSignal(int) {
    if (void (*handler)() = gHandler.load()) handler();
}

}  // namespace

InterruptHook::InterruptHook(void (*handler)()) {
    // The pointer is set before OnSignal is installed, so the first signal already finds the
    // handler.
    gHandler.store(handler);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gPreviousInt);
    sigaction(SIGTERM, &action, &gPreviousTerm);
}

InterruptHook::~InterruptHook() {
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
    // Cleared only after both earlier actions are back.
    gHandler.store(nullptr);
}

}  // namespace norbtool
