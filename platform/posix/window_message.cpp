// Without a window system, windows are queues of norb's own. The registry hands out
// shared references, so a window destroyed while another thread waits on it stays alive
// until that wait has ended.
#include "platform/window_message.h"

#include "platform/clock.h"
#include "platform/posix/pthread_wait.h"
#include "platform/sync.h"

#include <deque>
#include <memory>
#include <unordered_map>

namespace norb::detail {

namespace {

// The lock guards queue and destroyed, and ready is changed under it too, so the event and the
// queue agree whenever the lock is free. The event is manual-reset: a wait does not use up the
// signal, and several waiters can see the same one.
struct Window {
    Window() : ready(EventCreate(true)) { CsInit(&lock); }
    ~Window() {
        EventClose(ready);
        CsDelete(&lock);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    NORB_CRITICAL_SECTION lock;
    // Signalled while the queue holds messages, and for good once destroyed.
    EventHandle ready;
    std::deque<TARGETMSG> queue;
    bool destroyed = false;
};

struct Registry {
    Registry() { CsInit(&lock); }

    NORB_CRITICAL_SECTION lock;
    // Counts upwards and takes no handle back, so the handle of a destroyed window does not come
    // to mean a newer one.
    uintptr_t nextHandle = 0x10000;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every static destructor that might post
    return *registry;
}

// The reference is copied under the registry lock, which is released on return. Callers then take
// the window's own lock, so the two locks are never held together.
std::shared_ptr<Window> Find(HWND hWnd) {
    Registry& r = TheRegistry();
    MutexGuard guard(&r.lock);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(hWnd));
    return it == r.windows.end() ? nullptr : it->second;
}

}  // namespace

HWND WindowCreate() {
    auto window = std::make_shared<Window>();
    if (!window->ready) return nullptr;
    Registry& r = TheRegistry();
    MutexGuard guard(&r.lock);
    uintptr_t handle = r.nextHandle++;
    r.windows.emplace(handle, std::move(window));
    return reinterpret_cast<HWND>(handle);
}

void WindowDestroy(HWND hWnd) {
    std::shared_ptr<Window> window;
    {
        Registry& r = TheRegistry();
        MutexGuard guard(&r.lock);
        auto it = r.windows.find(reinterpret_cast<uintptr_t>(hWnd));
        if (it == r.windows.end()) return;
        // Taken out of the map first, so later lookups fail while this reference keeps the window
        // alive for the steps below.
        window = std::move(it->second);
        r.windows.erase(it);
    }
    MutexGuard guard(&window->lock);
    // Threads that found the window before it left the map still hold a reference; this flag is
    // how they learn that it is gone.
    window->destroyed = true;
    window->queue.clear();
    // Wakes the waiters. Nothing resets the event afterwards, because posts are now refused and a
    // reset happens only after a message is taken out.
    EventSet(window->ready);
}

bool WindowPostMessage(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam) {
    std::shared_ptr<Window> window = Find(hWnd);
    if (!window) return false;
    MutexGuard guard(&window->lock);
    if (window->destroyed) return false;
    window->queue.push_back(TARGETMSG{hWnd, message, wParam, lParam, TickCount()});
    EventSet(window->ready);
    return true;
}

// Takes the oldest message whose number lies within both bounds, inclusive; those skipped keep
// their place. Zero has no special meaning as a bound: 0 and 0 match message 0 only.
bool WindowPeekMessage(HWND hWnd, TARGETMSG* msg, uint32_t filterMin, uint32_t filterMax, bool remove) {
    std::shared_ptr<Window> window = Find(hWnd);
    if (!window) return false;
    MutexGuard guard(&window->lock);
    for (auto it = window->queue.begin(); it != window->queue.end(); ++it) {
        if (it->message < filterMin || it->message > filterMax) continue;
        if (msg) *msg = *it;
        if (remove) {
            window->queue.erase(it);
            // Messages outside the filter may remain, and then the event must stay set or waiters
            // would sleep with a queue that is not empty.
            if (window->queue.empty()) EventReset(window->ready);
        }
        return true;
    }
    return false;
}

// Returns true for a message of any number and leaves it queued; false means time-out, destruction
// or an unknown handle.
bool WindowWaitMessage(HWND hWnd, uint32_t timeoutMs) {
    std::shared_ptr<Window> window = Find(hWnd);
    if (!window) return false;
    const uint32_t start = TickCount();
    for (;;) {
        {
            MutexGuard guard(&window->lock);
            if (window->destroyed) return false;
            if (!window->queue.empty()) return true;
        }
        uint32_t waitMs = NORB_INFINITE;
        if (timeoutMs != NORB_INFINITE) {
            // Measured from the start on each pass, so early wake-ups do not lengthen the wait:
            // with 500 ms asked and 200 passed, 300 remain. A time-out of 0 looks at the queue
            // once.
            const uint64_t passed = ElapsedMs(start);
            if (passed >= timeoutMs) return false;
            waitMs = static_cast<uint32_t>(timeoutMs - passed);
        }
        // The event may have been reset by a reader after it saw the queue: look again.
        EventWait(window->ready, waitMs);
    }
}

void WindowRemovePosted(HWND hWnd, uint32_t message) {
    TARGETMSG msg;
    while (WindowPeekMessage(hWnd, &msg, message, message, true)) {
    }
}

}  // namespace norb::detail
