// The debug log's writer thread and its bounded queue.
#include "foundation/log_writer.h"

#include <norb/types.h>

namespace norb::detail {

namespace {

// Callbacks run on this thread: the stack of the library's transfer threads.
constexpr size_t kWriterStackBytes = 0x200000;

// What a waiting line costs: its text and its record.
size_t Cost(const std::string& line) { return line.size() + sizeof(QueuedLogLine); }

}  // namespace

bool LogWriter::Start(uint32_t queueBytes) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRoomBytes = queueBytes;
    if (mThread) return true;
    uint32_t id = 0;
    ThreadHandle thread = ThreadCreateSuspended(kWriterStackBytes, &LogWriter::ThreadMain, this, &id);
    if (!thread) return false;
    mThread = thread;
    mWriterThreadId.store(id, std::memory_order_relaxed);
    mStopAsked = false;
    mRunning.store(true, std::memory_order_release);
    ThreadResume(thread);
    return true;
}

void LogWriter::Stop() {
    if (!mThread || OnWriterThread()) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopAsked = true;
        mRunning.store(false, std::memory_order_release);
    }
    mWake.notify_one();
    ThreadWait(mThread, NORB_INFINITE);
    ThreadClose(mThread);
    mThread = nullptr;
    mWriterThreadId.store(0, std::memory_order_relaxed);
}

LogWriter::Queued LogWriter::Queue(int32_t level, std::string& line) {
    if (!Running()) return Queued::kStopped;
    std::lock_guard<std::mutex> lock(mMutex);
    if (!Running()) return Queued::kStopped;
    const size_t cost = Cost(line);
    if (mQueuedBytes + cost > mRoomBytes) {
        ++mDroppedSinceLast;
        mDroppedTotal.fetch_add(1, std::memory_order_relaxed);
        return Queued::kDropped;
    }
    mLines.push_back(QueuedLogLine{level, std::move(line), mDroppedSinceLast});
    mDroppedSinceLast = 0;
    mQueuedBytes += cost;
    ++mAcceptedCount;
    // The writer waits only on an empty queue.
    if (mLines.size() == 1) mWake.notify_one();
    return Queued::kAccepted;
}

void LogWriter::Flush() {
    if (OnWriterThread()) return;
    std::unique_lock<std::mutex> lock(mMutex);
    const uint64_t target = mAcceptedCount;
    ++mFlushWaiters;
    mDelivered.wait(lock, [&] { return mDeliveredCount >= target; });
    --mFlushWaiters;
}

bool LogWriter::OnWriterThread() const {
    const uint32_t id = mWriterThreadId.load(std::memory_order_relaxed);
    return id != 0 && id == CurrentThreadId();
}

bool LogWriter::TakeLeftOver(std::deque<QueuedLogLine>* lines) {
    if (!mThread || !Running() || ThreadWait(mThread, 0) != 0) return false;
    mRunning.store(false, std::memory_order_release);
    // The handle stays open: closing it could wait for a lock that an ended thread held,
    // and the process is ending.
    mThread = nullptr;
    mWriterThreadId.store(0, std::memory_order_relaxed);
    if (!mMutex.try_lock()) return true;
    lines->swap(mLines);
    if (!lines->empty() && mFrontDelivered.load(std::memory_order_acquire)) lines->pop_front();
    mQueuedBytes = 0;
    mMutex.unlock();
    return true;
}

void LogWriter::ThreadMain(void* self) { static_cast<LogWriter*>(self)->Run(); }

void LogWriter::Run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [&] { return !mLines.empty() || mStopAsked; });
        if (mLines.empty()) return;
        // Only this thread takes lines out, so the front stays where it is meanwhile.
        const QueuedLogLine& line = mLines.front();
        lock.unlock();
        mDelivery(line);
        mFrontDelivered.store(true, std::memory_order_release);
        lock.lock();
        mQueuedBytes -= Cost(line.line);
        mLines.pop_front();
        mFrontDelivered.store(false, std::memory_order_relaxed);
        ++mDeliveredCount;
        if (mFlushWaiters) mDelivered.notify_all();
    }
}

}  // namespace norb::detail
