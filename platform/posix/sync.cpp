// Locks and events on pthreads.
//
// Every event has its own mutex and condition variable for single waits. A
// multi-object wait registers a waiter record with each of its events; Set pokes
// the registered records, and the waiter re-checks all its events with their
// mutexes held (taken in address order), so "all" waits consume atomically.
#include "platform/sync.h"

#include "platform/posix/pthread_wait.h"

#include <algorithm>
#include <new>
#include <vector>

namespace norb::detail {

void CsInit(NORB_CRITICAL_SECTION* cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(cs, &attr);
    pthread_mutexattr_destroy(&attr);
}
void CsDelete(NORB_CRITICAL_SECTION* cs) { pthread_mutex_destroy(cs); }
void CsEnter(NORB_CRITICAL_SECTION* cs) { pthread_mutex_lock(cs); }
bool CsTryEnter(NORB_CRITICAL_SECTION* cs) { return pthread_mutex_trylock(cs) == 0; }
void CsLeave(NORB_CRITICAL_SECTION* cs) { pthread_mutex_unlock(cs); }

namespace {

struct MultiWaiter {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool poked = false;

    MultiWaiter() {
        pthread_mutex_init(&mutex, nullptr);
        InitMonotonicCond(&cond);
    }
    ~MultiWaiter() {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }
    void Poke() {
        MutexGuard g(&mutex);
        poked = true;
        pthread_cond_signal(&cond);
    }
};

struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool manualReset;
    bool signalled = false;
    std::vector<MultiWaiter*> multiWaiters;

    explicit Event(bool manual) : manualReset(manual) {
        pthread_mutex_init(&mutex, nullptr);
        InitMonotonicCond(&cond);
    }
    ~Event() {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }
    // Caller holds mutex.
    bool TryConsume() {
        if (!signalled) return false;
        if (!manualReset) signalled = false;
        return true;
    }
};

Event* AsEvent(EventHandle h) { return static_cast<Event*>(h); }

// Holds the mutexes of a set of events, taken in address order.
class EventSetLock {
public:
    explicit EventSetLock(std::vector<Event*> sorted) : mEvents(std::move(sorted)) {
        for (Event* e : mEvents) pthread_mutex_lock(&e->mutex);
    }
    ~EventSetLock() {
        for (auto it = mEvents.rbegin(); it != mEvents.rend(); ++it) pthread_mutex_unlock(&(*it)->mutex);
    }
    EventSetLock(const EventSetLock&) = delete;
    EventSetLock& operator=(const EventSetLock&) = delete;

private:
    std::vector<Event*> mEvents;
};

// Checks and, when satisfied, consumes; caller holds every event's mutex.
uint32_t TryWaitMultiple(const std::vector<Event*>& events, bool waitAll) {
    if (!waitAll) {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->TryConsume()) return static_cast<uint32_t>(i);
        }
        return NORB_WAIT_TIMEOUT;
    }
    for (Event* e : events) {
        if (!e->signalled) return NORB_WAIT_TIMEOUT;
    }
    for (Event* e : events) e->TryConsume();
    return 0;
}

void Register(const std::vector<Event*>& unique, MultiWaiter* w, bool add) {
    for (Event* e : unique) {
        MutexGuard g(&e->mutex);
        auto& list = e->multiWaiters;
        if (add) {
            list.push_back(w);
        } else {
            list.erase(std::remove(list.begin(), list.end(), w), list.end());
        }
    }
}

}  // namespace

EventHandle EventCreate(bool manualReset) { return new (std::nothrow) Event(manualReset); }

void EventClose(EventHandle h) { delete AsEvent(h); }

void EventSet(EventHandle h) {
    Event* e = AsEvent(h);
    MutexGuard g(&e->mutex);
    e->signalled = true;
    if (e->manualReset) {
        pthread_cond_broadcast(&e->cond);
    } else {
        pthread_cond_signal(&e->cond);
    }
    for (MultiWaiter* w : e->multiWaiters) w->Poke();
}

void EventReset(EventHandle h) {
    Event* e = AsEvent(h);
    MutexGuard g(&e->mutex);
    e->signalled = false;
}

uint32_t EventWait(EventHandle h, uint32_t timeoutMs) {
    Event* e = AsEvent(h);
    if (!e) return NORB_WAIT_FAILED;
    Deadline deadline(timeoutMs);
    MutexGuard g(&e->mutex);
    while (!e->signalled) {
        if (!deadline.Wait(&e->cond, &e->mutex)) break;
    }
    return e->TryConsume() ? 0 : NORB_WAIT_TIMEOUT;
}

uint32_t EventWaitMultiple(uint32_t count, const EventHandle* handles, bool waitAll, uint32_t timeoutMs) {
    if (count == 0 || count > 64 || !handles) return NORB_WAIT_FAILED;
    std::vector<Event*> events(count);
    for (uint32_t i = 0; i < count; ++i) {
        events[i] = AsEvent(handles[i]);
        if (!events[i]) return NORB_WAIT_FAILED;
    }
    std::vector<Event*> unique(events);
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    // As on Windows, one event may not appear twice in a wait for all.
    if (waitAll && unique.size() != events.size()) return NORB_WAIT_FAILED;

    {
        EventSetLock lock(unique);
        uint32_t r = TryWaitMultiple(events, waitAll);
        if (r != NORB_WAIT_TIMEOUT || timeoutMs == 0) return r;
    }

    MultiWaiter waiter;
    Register(unique, &waiter, true);
    Deadline deadline(timeoutMs);
    uint32_t result = NORB_WAIT_TIMEOUT;
    for (;;) {
        {
            MutexGuard g(&waiter.mutex);
            waiter.poked = false;
        }
        {
            EventSetLock lock(unique);
            result = TryWaitMultiple(events, waitAll);
        }
        if (result != NORB_WAIT_TIMEOUT) break;
        bool inTime = true;
        {
            MutexGuard g(&waiter.mutex);
            while (!waiter.poked && inTime) inTime = deadline.Wait(&waiter.cond, &waiter.mutex);
        }
        if (!inTime) {
            // One last look: a Set may have landed together with the time-out.
            EventSetLock lock(unique);
            result = TryWaitMultiple(events, waitAll);
            break;
        }
    }
    Register(unique, &waiter, false);
    return result;
}

}  // namespace norb::detail
