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
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(block);
    }
    mWorkReady.notify_one();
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
        mWorkReady.wait(lock, [this] { return mStopping || !mQueue.empty(); });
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
