#include "net/remotefile/long_work.h"

#include <algorithm>
#include <system_error>

namespace norb::detail {

LongWork::LongWork(size_t threads, size_t waitingPerClient)
    : mMaxThreads(threads), mWaitingPerClient(waitingPerClient) {}

LongWork::~LongWork() {
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mStopping = true;
        mWaiting.clear();
        for (Running& r : mRunning) r.cancelled->store(true);
    }
    mWorkReady.notify_all();
    for (std::thread& t : mThreads) t.join();
}

bool LongWork::Submit(uint64_t client, Job job) {
    {
        std::unique_lock<std::mutex> lock(mMutex);
        const size_t waiting = static_cast<size_t>(
            std::count_if(mWaiting.begin(), mWaiting.end(), [&](const Waiting& w) { return w.client == client; }));
        if (waiting >= mWaitingPerClient) return false;
        mWaiting.push_back(Waiting{client, std::move(job)});
        if (mIdle > 0 || mThreads.size() >= mMaxThreads) {
            mWorkReady.notify_one();
            return true;
        }
        try {
            mThreads.emplace_back([this] { Work(); });
            return true;
        } catch (const std::system_error&) {
            if (!mThreads.empty()) return true;  // the running threads take it in turn
            job = std::move(mWaiting.back().job);
            mWaiting.pop_back();
        }
    }
    std::atomic<bool> never{false};
    job(never);
    return true;
}

void LongWork::CancelClient(uint64_t client) {
    std::unique_lock<std::mutex> lock(mMutex);
    mWaiting.erase(
        std::remove_if(mWaiting.begin(), mWaiting.end(), [&](const Waiting& w) { return w.client == client; }),
        mWaiting.end());
    for (Running& r : mRunning) {
        if (r.client == client) r.cancelled->store(true);
    }
    mJobEnded.wait(lock, [&] { return !IsRunning(client); });
}

bool LongWork::IsRunning(uint64_t client) const {
    return std::any_of(mRunning.begin(), mRunning.end(), [&](const Running& r) { return r.client == client; });
}

bool LongWork::TakeRunnable(Waiting* next) {
    for (auto it = mWaiting.begin(); it != mWaiting.end(); ++it) {
        if (IsRunning(it->client)) continue;
        *next = std::move(*it);
        mWaiting.erase(it);
        return true;
    }
    return false;
}

void LongWork::Work() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        Waiting next;
        ++mIdle;
        mWorkReady.wait(lock, [&] { return mStopping || TakeRunnable(&next); });
        --mIdle;
        if (!next.job) return;  // stopping
        std::atomic<bool> cancelled{false};
        mRunning.push_back(Running{next.client, &cancelled});
        lock.unlock();
        next.job(cancelled);
        next.job = nullptr;  // what it holds goes before the client counts as done
        lock.lock();
        mRunning.erase(std::find_if(mRunning.begin(), mRunning.end(),
                                    [&](const Running& r) { return r.cancelled == &cancelled; }));
        mJobEnded.notify_all();
        // The client's next job may run now, on any thread.
        mWorkReady.notify_all();
    }
}

}  // namespace norb::detail
