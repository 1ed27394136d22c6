// Worker threads that compress deflate blocks in whatever order they finish; the caller
// keeps the order and bounds how many blocks are in flight.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/block_deflate.h"

namespace norb::detail {

class DeflatePool {
public:
    // Starts up to threads workers; with none (the system refused them all) Submit
    // compresses on the caller's thread.
    explicit DeflatePool(int threads);
    // Finishes the queued blocks and joins the workers.
    ~DeflatePool();
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    // The block stays the caller's and must live until Wait returns for it.
    void Submit(DeflateBlock* block);
    // Until the block is compressed (or its compression failed); one that no worker
    // has begun is compressed on the caller's thread.
    void Wait(DeflateBlock* block);
    bool IsFinished(const DeflateBlock* block);

private:
    void Work();

    std::mutex mMutex;
    std::condition_variable mWorkReady;
    std::condition_variable mBlockFinished;
    std::deque<DeflateBlock*> mQueue;
    int mIdle = 0;  // workers waiting for a block
    bool mStopping = false;
    std::vector<std::thread> mThreads;
    // The caller's own, for Wait and when no worker could be started.
    BlockDeflater mCallerDeflater;
};

}  // namespace norb::detail
