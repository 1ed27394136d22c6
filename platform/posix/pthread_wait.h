// Waiting on pthreads: a scoped mutex lock, condition variables on the monotonic
// clock, and the absolute deadline a timed wait on them takes.
#pragma once

#include <norb/types.h>

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace norb::detail {

// Unlocks on scope exit, also when a thread is cancelled inside a wait.
class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t* m) : mMutex(m) { pthread_mutex_lock(mMutex); }
    ~MutexGuard() { pthread_mutex_unlock(mMutex); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    pthread_mutex_t* mMutex;
};

inline void InitMonotonicCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// A time-out in milliseconds (NORB_INFINITE: none) as a deadline on the monotonic clock.
struct Deadline {
    bool infinite;
    timespec at;

    explicit Deadline(uint32_t timeoutMs) : infinite(timeoutMs == NORB_INFINITE), at{} {
        if (infinite) return;
        clock_gettime(CLOCK_MONOTONIC, &at);
        at.tv_sec += timeoutMs / 1000;
        at.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (at.tv_nsec >= 1000000000L) {
            at.tv_sec += 1;
            at.tv_nsec -= 1000000000L;
        }
    }
    // Waits on a condition variable made by InitMonotonicCond; false once the deadline has passed.
    bool Wait(pthread_cond_t* cond, pthread_mutex_t* mutex) const {
        if (infinite) {
            pthread_cond_wait(cond, mutex);
            return true;
        }
        return pthread_cond_timedwait(cond, mutex, &at) != ETIMEDOUT;
    }
};

}  // namespace norb::detail
