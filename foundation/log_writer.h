// The debug log's writer thread: logging threads hand finished lines to a bounded
// queue, one thread delivers them in order.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/thread.h"

namespace norb::detail {

struct QueuedLogLine {
    int32_t level;
    std::string line;
    uint64_t droppedBefore;  // lines dropped since the line queued before this one
};

// Delivers one queued line; called on the writer thread, one line at a time.
using QueuedLogLineDelivery = void (*)(const QueuedLogLine& line);

class LogWriter {
public:
    explicit LogWriter(QueuedLogLineDelivery delivery) : mDelivery(delivery) {}
    ~LogWriter() { Stop(); }
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Starts the thread, or changes the room of the running one: at most queueBytes of
    // lines wait. False when the thread cannot be made.
    bool Start(uint32_t queueBytes);
    // Delivers what was queued, ends the thread and waits for it. Lines that arrive
    // meanwhile are refused (Queue gives false). Never on the writer thread.
    void Stop();

    enum class Queued { kAccepted, kDropped, kStopped };
    // kStopped (line untouched) when no thread runs: the caller delivers the line itself.
    Queued Queue(int32_t level, std::string& line);
    // Waits until every line accepted before the call was delivered. Returns at once on
    // the writer thread, which would wait for itself.
    void Flush();

    bool Running() const { return mRunning.load(std::memory_order_acquire); }
    bool OnWriterThread() const;
    uint64_t Dropped() const { return mDroppedTotal.load(std::memory_order_relaxed); }

    // For the end of the process on a system that ends the other threads first (Windows
    // ends them before it unloads a library): when the thread is gone without having
    // been asked, the lines it left are taken here, to be delivered by the caller. The
    // lock it may have died with is only tried; the line it was delivering when it was
    // ended is among them.
    bool TakeLeftOver(std::deque<QueuedLogLine>* lines);

private:
    static void ThreadMain(void* self);
    void Run();

    const QueuedLogLineDelivery mDelivery;
    std::atomic<bool> mRunning{false};
    std::atomic<uint32_t> mWriterThreadId{0};
    std::atomic<uint64_t> mDroppedTotal{0};
    // The front line is out; it is taken off the queue next. An ended writer's left-over
    // lines then begin after it.
    std::atomic<bool> mFrontDelivered{false};
    ThreadHandle mThread = nullptr;  // written by Start and Stop, which the log serialises

    // Guarded by mMutex:
    std::mutex mMutex;
    std::condition_variable mWake;       // the writer: a line or a stop
    std::condition_variable mDelivered;  // Flush: a line delivered
    std::deque<QueuedLogLine> mLines;    // the front one stays queued until delivered
    size_t mQueuedBytes = 0;
    size_t mRoomBytes = 0;
    uint64_t mAcceptedCount = 0;
    uint64_t mDeliveredCount = 0;
    uint64_t mDroppedSinceLast = 0;
    int mFlushWaiters = 0;
    bool mStopAsked = false;
};

}  // namespace norb::detail
