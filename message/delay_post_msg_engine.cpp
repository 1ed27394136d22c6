// The delayed-message engine: one worker sleeps until the earliest due message,
// posts it, and tells the caller's callback.
//
// The pending list keeps the records in the order they were handed in and owns
// them. Beside it an index orders the pending records by due time (then by
// hand-in order) and groups them by window pair, so that neither the worker nor
// a withdrawal walks every pending message. A posted or withdrawn record leaves
// the index at once and the list at the next compaction, which runs when the
// list holds more finished records than pending ones; each compaction is one
// walk of the list, so its cost spreads over the records it frees.
//
// Withdrawals do not wake the worker: one that wakes for a message no longer
// there finds nothing due and sleeps again.
//
// Due times are compared on a 64-bit extension of the 32-bit tick, so messages
// that fall due across the tick's wrap (every 49.7 days) keep their order.
#include <norb/message.h>

#include "platform/window_message.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {
// Due tick (hand-in tick plus delay) on the extended clock, then hand-in order.
using DueKey = std::pair<uint64_t, uint64_t>;
}  // namespace

struct CDelayPostMsgEngine::Record {
    HWND hOwner;
    HWND hTarget;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    IDelayMSGPostCallback* pCallback;
    uint64_t userValue;
    DueKey due;
    bool pending;
    std::map<DueKey, Record*>::iterator dueEntry;  // valid while pending
};

namespace {

using WindowPair = std::pair<HWND, HWND>;

struct WindowPairHash {
    size_t operator()(const WindowPair& p) const {
        size_t a = std::hash<HWND>()(p.first), b = std::hash<HWND>()(p.second);
        return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};

}  // namespace

struct CDelayPostMsgEngine::Index {
    std::map<DueKey, Record*> byDue;
    std::unordered_map<WindowPair, std::unordered_set<Record*>, WindowPairHash> byPair;
    uint64_t nextSequence = 0;
    int32_t finished = 0;  // records still in the list that are no longer pending
    uint32_t lastTick = 0;
    uint64_t tickEpoch = 0;

    // The tick on a clock that does not wrap; it is read at least once per wrap
    // while messages are pending, because the worker wakes for the earliest.
    uint64_t Extend(uint32_t tick) {
        if (tick < lastTick) tickEpoch += uint64_t(1) << 32;
        lastTick = tick;
        return tickEpoch | tick;
    }
};

CDelayPostMsgEngine::CDelayPostMsgEngine() : mStop(0), mWakeEvent(nullptr, 0), mpIndex(new Index) {
    mpIndex->lastTick = MS_GetTime();
}

CDelayPostMsgEngine::~CDelayPostMsgEngine() {
    Stop();
    delete mpIndex;
}

void CDelayPostMsgEngine::Start() {
    // A running worker keeps going; resetting its event now could swallow a wake-up.
    if (!mThread.IsThreadExit()) return;
    mWakeEvent.Reset();
    mStop.store(0);
    mThread.StartThread("DelayMsg", this, 0, 0, 0x400000, 0);
}

void CDelayPostMsgEngine::Stop() {
    mStop.store(1);
    mWakeEvent.Set();
    mThread.StopThread();
    ReleaseAll();
}

void CDelayPostMsgEngine::DelayPostMsg(uint32_t delayMs, HWND hOwner, HWND hTarget, uint32_t message, uint64_t wParam,
                                       int64_t lParam, IDelayMSGPostCallback* pCallback, uint64_t userValue) {
    auto* record = new Record{hOwner, hTarget, message, wParam, lParam, pCallback, userValue, {}, true, {}};
    bool earliest;
    {
        CAutoBaseLock guard(&mLock);
        uint32_t now = MS_GetTime();
        record->due = DueKey(mpIndex->Extend(now) + delayMs, mpIndex->nextSequence++);
        mList.AddData(record, -1);
        record->dueEntry = mpIndex->byDue.emplace(record->due, record).first;
        earliest = record->dueEntry == mpIndex->byDue.begin();
        mpIndex->byPair[WindowPair(hOwner, hTarget)].insert(record);
    }
    // The worker sleeps until the earliest due time; only a new earliest changes that.
    if (earliest) mWakeEvent.Set();
}

void CDelayPostMsgEngine::RemoveDelayPostMsg(HWND hOwner, HWND hTarget, uint32_t message, int32_t bRemovePosted) {
    {
        CAutoBaseLock guard(&mLock);
        auto it = mpIndex->byPair.find(WindowPair(hOwner, hTarget));
        if (it == mpIndex->byPair.end()) return;
        std::vector<Record*> matches;
        for (Record* r : it->second)
            if (message == 0xFFFFFFFFu || r->message == message) matches.push_back(r);
        for (Record* r : matches) Withdraw(r, bRemovePosted);
        CompactList();
    }
}

void CDelayPostMsgEngine::RemoveAllDelayPostMsg(uint32_t message, int32_t bRemovePosted) {
    {
        CAutoBaseLock guard(&mLock);
        std::vector<Record*> matches;
        for (const auto& entry : mpIndex->byDue)
            if (message == 0xFFFFFFFFu || entry.second->message == message) matches.push_back(entry.second);
        for (Record* r : matches) Withdraw(r, bRemovePosted);
        CompactList();
    }
}

void CDelayPostMsgEngine::Withdraw(Record* record, int32_t bRemovePosted) {
    mpIndex->byDue.erase(record->dueEntry);
    auto it = mpIndex->byPair.find(WindowPair(record->hOwner, record->hTarget));
    if (it != mpIndex->byPair.end()) {
        it->second.erase(record);
        if (it->second.empty()) mpIndex->byPair.erase(it);
    }
    record->pending = false;
    ++mpIndex->finished;
    if (bRemovePosted) norb::detail::WindowRemovePosted(record->hTarget, record->message);
}

void CDelayPostMsgEngine::CompactList() {
    int32_t count = mList.GetCount();
    if (mpIndex->finished < 64 || mpIndex->finished < count - mpIndex->finished) return;
    // Walking by increasing index and deleting at the cursor costs one step per record.
    for (int32_t i = 0; i < mList.GetCount();) {
        auto* r = static_cast<Record*>(const_cast<void*>(mList.GetAt(i)));
        if (r->pending) {
            ++i;
            continue;
        }
        mList.DeleteAt(i, 1);
        delete r;
    }
    mpIndex->finished = 0;
}

void CDelayPostMsgEngine::ReleaseAll() {
    CAutoBaseLock guard(&mLock);
    while (!mList.IsEmpty()) delete static_cast<Record*>(const_cast<void*>(mList.DeleteHead()));
    mpIndex->byDue.clear();
    mpIndex->byPair.clear();
    mpIndex->finished = 0;
}

void CDelayPostMsgEngine::PostDueMessages() {
    CAutoBaseLock guard(&mLock);
    const uint64_t now = mpIndex->Extend(MS_GetTime());
    // Messages that callbacks hand in during this pass wait for the next one, so a
    // callback that posts again with no delay cannot keep the pass going for ever.
    const uint64_t passEnd = mpIndex->nextSequence;
    while (!mStop.load() && !mpIndex->byDue.empty()) {
        // A record handed in during the pass is due no earlier than now and sorts
        // after the older records of its due time, so it is never ahead of one to post.
        Record* r = mpIndex->byDue.begin()->second;
        if (r->due.first > now || r->due.second >= passEnd) break;
        Record copy = *r;  // a callback may withdraw other records and compact the list
        Withdraw(r, 0);
        norb::detail::WindowPostMessage(copy.hTarget, copy.message, copy.wParam, copy.lParam);
        if (copy.pCallback)
            copy.pCallback->OnDelayMsgPosted(copy.hOwner, copy.hTarget, copy.message, copy.wParam, copy.lParam,
                                             copy.userValue);
    }
    CompactList();
}

uint32_t CDelayPostMsgEngine::WaitTime() {
    CAutoBaseLock guard(&mLock);
    if (mpIndex->byDue.empty()) return NORB_INFINITE;
    const uint64_t now = mpIndex->Extend(MS_GetTime());
    const uint64_t due = mpIndex->byDue.begin()->first.first;
    // The longest delay would read as "no message": wait a millisecond less and look again.
    return due > now ? static_cast<uint32_t>(std::min<uint64_t>(due - now, NORB_INFINITE - 1)) : 0;
}

int32_t CDelayPostMsgEngine::ThreadLoop(uint64_t /*param*/) {
    while (!mStop.load()) {
        PostDueMessages();
        uint32_t waitMs = WaitTime();
        if (waitMs == NORB_INFINITE)
            mWakeEvent.Wait();
        else if (waitMs > 0)
            mWakeEvent.WaitUS(static_cast<uint64_t>(waitMs) * 1000);
    }
    return 0;
}
