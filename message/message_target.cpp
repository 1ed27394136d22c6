// Message targets: a queue per handle, standing in for the windows of a window system.
//
// Handles are numbers handed out once and never reused, so a stale handle finds
// nothing instead of somebody else's queue. The registry hands out shared
// references, so a target destroyed while another thread waits on it stays
// alive until that wait has ended.
#include <norb/message.h>

#include <deque>
#include <memory>
#include <unordered_map>

namespace {

struct Target {
    CBaseLock lock;
    // Signalled while the queue holds messages, and for good once destroyed.
    CBaseEvent ready{nullptr, 1};
    std::deque<TARGETMSG> queue;
    bool destroyed = false;
};

struct Registry {
    CBaseLock lock;
    uintptr_t nextHandle = 0x10000;
    std::unordered_map<uintptr_t, std::shared_ptr<Target>> targets;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every static destructor that might post
    return *registry;
}

std::shared_ptr<Target> Find(HWND hWnd) {
    Registry& r = TheRegistry();
    CAutoBaseLock guard(&r.lock);
    auto it = r.targets.find(reinterpret_cast<uintptr_t>(hWnd));
    return it == r.targets.end() ? nullptr : it->second;
}

}  // namespace

HWND CreateMsgTarget(void) {
    auto target = std::make_shared<Target>();
    Registry& r = TheRegistry();
    CAutoBaseLock guard(&r.lock);
    uintptr_t handle = r.nextHandle++;
    r.targets.emplace(handle, std::move(target));
    return reinterpret_cast<HWND>(handle);
}

void DestroyMsgTarget(HWND hWnd) {
    std::shared_ptr<Target> target;
    {
        Registry& r = TheRegistry();
        CAutoBaseLock guard(&r.lock);
        auto it = r.targets.find(reinterpret_cast<uintptr_t>(hWnd));
        if (it == r.targets.end()) return;
        target = std::move(it->second);
        r.targets.erase(it);
    }
    CAutoBaseLock guard(&target->lock);
    target->destroyed = true;
    target->queue.clear();
    target->ready.Set();
}

int32_t PostMsgToTarget(HWND hWnd, uint32_t message, uint64_t wParam, int64_t lParam) {
    std::shared_ptr<Target> target = Find(hWnd);
    if (!target) return 0;
    CAutoBaseLock guard(&target->lock);
    if (target->destroyed) return 0;
    target->queue.push_back(TARGETMSG{hWnd, message, wParam, lParam, MS_GetTime()});
    target->ready.Set();
    return 1;
}

int32_t PeekMsgFromTarget(HWND hWnd, TARGETMSG* pMsg, uint32_t filterMin, uint32_t filterMax, int32_t bRemove) {
    std::shared_ptr<Target> target = Find(hWnd);
    if (!target) return 0;
    CAutoBaseLock guard(&target->lock);
    for (auto it = target->queue.begin(); it != target->queue.end(); ++it) {
        if (it->message < filterMin || it->message > filterMax) continue;
        if (pMsg) *pMsg = *it;
        if (bRemove) {
            target->queue.erase(it);
            if (target->queue.empty()) target->ready.Reset();
        }
        return 1;
    }
    return 0;
}

int32_t WaitMsgFromTarget(HWND hWnd, uint32_t timeoutMs) {
    std::shared_ptr<Target> target = Find(hWnd);
    if (!target) return 0;
    const uint32_t start = MS_GetTime();
    for (;;) {
        {
            CAutoBaseLock guard(&target->lock);
            if (target->destroyed) return 0;
            if (!target->queue.empty()) return 1;
        }
        uint64_t waitMs = UINT64_MAX;
        if (timeoutMs != NORB_INFINITE) {
            uint32_t passed = MS_GetTime() - start;
            if (passed >= timeoutMs) return 0;
            waitMs = timeoutMs - passed;
        }
        // The event may have been reset by a reader after it saw the queue: look again.
        target->ready.Wait(waitMs);
    }
}
