// Requests that take long (the digest of a large file, a listing, a recursive removal) run
// on threads of their own, so that the dispatch thread answers every other request
// meanwhile. Each client has at most one job running, so that one client cannot take
// every thread; a few more wait their turn in arrival order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norb::detail {

class LongWork {
public:
    // The job looks at the flag now and then: set, its answer is no longer wanted.
    using Job = std::function<void(const std::atomic<bool>& cancelled)>;

    LongWork(size_t threads, size_t waitingPerClient);
    // Drops what waits, cancels what runs and joins the threads.
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // False (and the job not taken) when the client has its fill of jobs waiting. Runs the
    // job on the caller's thread when no thread can be had.
    bool Submit(uint64_t client, Job job);
    // Drops the client's waiting jobs, cancels its running one and waits until it has ended.
    void CancelClient(uint64_t client);

private:
    struct Waiting {
        uint64_t client;
        Job job;
    };
    struct Running {
        uint64_t client;
        std::atomic<bool>* cancelled;
    };
    void Work();
    bool IsRunning(uint64_t client) const;
    // The oldest waiting job whose client has none running; false when there is none.
    bool TakeRunnable(Waiting* next);

    const size_t mMaxThreads;
    const size_t mWaitingPerClient;
    std::mutex mMutex;
    std::condition_variable mWorkReady;
    std::condition_variable mJobEnded;
    std::deque<Waiting> mWaiting;
    std::vector<Running> mRunning;
    size_t mIdle = 0;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};

}  // namespace norb::detail
