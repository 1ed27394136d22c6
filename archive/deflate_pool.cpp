#include "archive/deflate_pool.h"

#include <algorithm>
#include <system_error>

namespace norb::detail {

DeflatePool::DeflatePool(int threads) {
    for (int i = 0; i < threads; ++i) {
        try {
            mThreads.emplace_back(&DeflatePool::Work, this);
        } catch (const std::system_error&) {
            break;  // fewer workers than asked still do the work
        }
    }
}

DeflatePool::~DeflatePool() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWorkReady.notify_all();
    for (std::thread& thread : mThreads) thread.join();
}

void DeflatePool::Submit(DeflateBlock* block) {
    if (mThreads.empty()) {
        mCallerDeflater.Compress(*block);
        block->finished = true;
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(block);
        // A worker that is awake takes the next block when it is done with its own: a
        // sleeping one is woken only for blocks beyond those, as a wake-up per block
        // cost the reading thread more than the compression it started early.
        const size_t awake = mThreads.size() - static_cast<size_t>(mIdle);
        wake = mIdle > 0 && mQueue.size() > awake;
    }
    if (wake) mWorkReady.notify_one();
}

void DeflatePool::Wait(DeflateBlock* block) {
    std::unique_lock<std::mutex> lock(mMutex);
    auto queued = std::find(mQueue.begin(), mQueue.end(), block);
    if (queued != mQueue.end()) {
        // No worker has begun it (they may all be busy, or the machine short of cores):
        // the caller compresses it rather than sleep until one does.
        mQueue.erase(queued);
        lock.unlock();
        mCallerDeflater.Compress(*block);
        lock.lock();
        block->finished = true;
        return;
    }
    mBlockFinished.wait(lock, [block] { return block->finished; });
}

bool DeflatePool::IsFinished(const DeflateBlock* block) {
    std::lock_guard<std::mutex> lock(mMutex);
    return block->finished;
}

void DeflatePool::Work() {
    BlockDeflater deflater;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        while (!mStopping && mQueue.empty()) {
            ++mIdle;
            mWorkReady.wait(lock);
            --mIdle;
        }
        if (mQueue.empty()) return;
        DeflateBlock* block = mQueue.front();
        mQueue.pop_front();
        lock.unlock();
        deflater.Compress(*block);
        lock.lock();
        block->finished = true;
        mBlockFinished.notify_all();
    }
}

}  // namespace norb::detail
