// The process-wide debug log: one line per call, a direct output, a file and the
// callbacks, delivered on the logging thread or by the log's writer thread.
#include <norb/foundation.h>

#include "base/format.h"
#include "foundation/log_file_sink.h"
#include "foundation/log_writer.h"
#include "platform/clock.h"
#include "platform/debug_channel.h"
#include "platform/text_convert.h"
#include "platform/thread.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using norb::detail::QueuedLogLine;

// Builds one text line per log call and hands it to a direct output and to the registered
// callbacks. DbgOutputA and DbgOutputW format the caller's arguments; Deliver then puts the tag,
// time, ids and level letter in front, writes the line and runs the callbacks in the order they
// were added. All of it shares one LogState, where the settings are atomics, the tag text has its
// own mutex and the callback list is guarded by the log lock.
struct CallbackRecord {
    DbgOutputCallback callback;
    void* pUserData;
};

// The file that NORB_LOG_FILE names: 10 MiB, five files.
constexpr uint64_t kEnvironmentFileBytes = 10u << 20;
constexpr int32_t kEnvironmentFileCount = 5;

void DeliverFromWriter(const QueuedLogLine& line);

struct LogState {
    // Below it nothing is formatted; the lowest value lets every line through.
    std::atomic<int32_t> minLevel{INT32_MIN};
    std::atomic<int32_t> tagOn{1};
    std::atomic<int32_t> timeType{0};
    std::atomic<int32_t> pidTid{1};
    std::atomic<int32_t> displayType{0};
    // NORB_LOG=stderr: the debugger channel's lines go to stderr as well.
    std::atomic<bool> copyToStderr{false};
    // The tag text is copied as a whole, so a line never shows half of a new tag.
    std::mutex tagMutex;
    char tag[128] = "NORB_LOG";
    // The log lock: the callback list, and the callbacks of lines delivered on the
    // logging thread.
    CBaseLock lock;
    std::vector<CallbackRecord*> callbacks NORB_GUARDED_BY(lock);
    // One line at a time reaches the outputs, the file and the callbacks, whichever
    // thread delivers it; the writer thread holds this one and not the log lock.
    CBaseLock deliveryLock;
    std::atomic<uint64_t> fileFailures{0};
    norb::detail::LogFileSink file NORB_GUARDED_BY(deliveryLock) = norb::detail::LogFileSink(&fileFailures);
    // Serialises starting and stopping the writer.
    std::mutex writerMutex;
    bool exitHookInstalled = false;  // guarded by writerMutex
    // Last, so that it stops before what it delivers to goes.
    norb::detail::LogWriter writer{&DeliverFromWriter};

    ~LogState() {
        for (CallbackRecord* r : callbacks) delete r;
    }
};

LogState& State() {
    static LogState state;
    return state;
}

// Deliveries on this thread that hold the log lock: waiting for the writer there could
// wait for this thread.
thread_local int tLogLockDispatches = 0;

bool MayWaitForWriter(LogState& s) { return tLogLockDispatches == 0 && !s.writer.OnWriterThread(); }

// Appends at most 95 characters. vsnprintf returns the length the full text would have had, so a
// result of 120 must be cut to 95, or the append would read past the buffer.
void AppendF(std::string& line, const char* format, ...) {
    char piece[96];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    if (n > 0) line.append(piece, static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1);
}

// Levels 0 to 4 index the string, so 2 gives 'I' and 0 a blank; the range test keeps values such
// as -1 or 7 from reading outside it.
char LevelLetter(int32_t level) {
    static const char kLetters[] = " DIWE";
    return level >= 0 && level <= 4 ? kLetters[level] : '?';
}

std::string BuildLine(LogState& s, int32_t level, const std::string& message) {
    std::string line;
    line.reserve(message.size() + 64);
    if (s.tagOn.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> g(s.tagMutex);
        line += s.tag;
        line += ' ';
    }
    int32_t timeType = s.timeType.load(std::memory_order_relaxed);
    if (timeType == 0 || timeType == 1) {
        SYSTEMTIME t;
        norb::detail::LocalTime(&t);
        if (timeType == 0) {
            AppendF(line, "%02d:%02d:%02d.%03d ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        } else {
            AppendF(line, "%04d/%02d/%02d %02d:%02d:%02d.%03d ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                    t.wSecond, t.wMilliseconds);
        }
    }
    if (s.pidTid.load(std::memory_order_relaxed)) {
        AppendF(line, "(pid:%5d, lwp:%5d) ", static_cast<int>(norb::detail::CurrentProcessId()),
                static_cast<int>(norb::detail::CurrentThreadId()));
    }
    AppendF(line, "[%c]=> ", LevelLetter(level));
    line += message;
    return line;
}

bool Filtered(int32_t level) { return level < State().minLevel.load(std::memory_order_relaxed); }

void WriteOutputs(LogState& s, const std::string& line) NORB_REQUIRES(s.deliveryLock) {
    int32_t display = s.displayType.load(std::memory_order_relaxed);
    if (display == 0) {
        norb::detail::DebuggerWrite(line.c_str(), line.size(), s.copyToStderr.load(std::memory_order_relaxed));
    } else if (display == 1) {
        norb::detail::StdoutWrite(line.data(), line.size());
    }
    s.file.Write(line);
}

// Takes the log lock for each record only: on the writer thread the callbacks run
// without it.
void CallCallbacks(LogState& s, int32_t level, const std::string& line) {
    size_t count;
    {
        CAutoBaseLock guard(&s.lock);
        count = s.callbacks.size();
    }
    for (size_t i = 0; i < count; ++i) {
        CallbackRecord record;
        {
            CAutoBaseLock guard(&s.lock);
            // A callback may remove records; only indices still inside the list are used.
            if (i >= s.callbacks.size()) continue;
            record = *s.callbacks[i];
        }
        if (record.callback) record.callback(record.pUserData, level, line.c_str(), static_cast<int32_t>(line.size()));
    }
}

void DeliverOnLoggingThread(LogState& s, int32_t level, const std::string& line) {
    CAutoBaseLock delivery(&s.deliveryLock);
    WriteOutputs(s, line);
    CAutoBaseLock guard(&s.lock);
    ++tLogLockDispatches;
    CallCallbacks(s, level, line);
    --tLogLockDispatches;
}

std::string DroppedNotice(LogState& s, uint64_t count) {
    return BuildLine(s, 3, "debug log dropped " + std::to_string(count) + " lines, the queue was full\r\n");
}

void DeliverQueuedLine(LogState& s, const QueuedLogLine& queued) NORB_REQUIRES(s.deliveryLock) {
    if (queued.droppedBefore && !Filtered(3)) {
        const std::string notice = DroppedNotice(s, queued.droppedBefore);
        WriteOutputs(s, notice);
        CallCallbacks(s, 3, notice);
    }
    WriteOutputs(s, queued.line);
    CallCallbacks(s, queued.level, queued.line);
}

void DeliverFromWriter(const QueuedLogLine& line) {
    LogState& s = State();
    CAutoBaseLock delivery(&s.deliveryLock);
    DeliverQueuedLine(s, line);
}

// At the end of the process (atexit, also run when the library is unloaded): what was
// accepted is delivered before the callers' objects go.
void StopWriterAtExit() NORB_THREAD_ANNOTATION(no_thread_safety_analysis) {
    LogState& s = State();
    std::deque<QueuedLogLine> leftOver;
    if (s.writer.TakeLeftOver(&leftOver)) {
        // The process is ending and every other thread is gone, perhaps inside a
        // delivery or holding the output streams' locks, and the callbacks' objects
        // with them: the lines go to the file alone, whose lock is not taken.
        for (const QueuedLogLine& line : leftOver) {
            if (line.droppedBefore && !Filtered(3)) s.file.Write(DroppedNotice(s, line.droppedBefore));
            s.file.Write(line.line);
        }
        return;
    }
    std::lock_guard<std::mutex> g(s.writerMutex);
    s.writer.Stop();
}

void Log(int32_t level, const std::string& message) {
    LogState& s = State();
    std::string line = BuildLine(s, level, message);
    if (s.writer.Queue(level, line) == norb::detail::LogWriter::Queued::kStopped)
        DeliverOnLoggingThread(s, level, line);
}

std::vector<CallbackRecord*>::iterator FindRecord(LogState& s, DbgOutputCallback callback) NORB_REQUIRES(s.lock) {
    auto it = s.callbacks.begin();
    while (it != s.callbacks.end() && (*it)->callback != callback) ++it;
    return it;
}

// Around the removal of callbacks: lines logged before it still reach them, and once
// it is over none of them runs any more (the writer thread calls them without the log
// lock).
class CallbackRemoval {
public:
    explicit CallbackRemoval(LogState& s) : mState(s), mWait(MayWaitForWriter(s)) {
        if (mWait) s.writer.Flush();
    }
    ~CallbackRemoval() {
        if (mWait) {
            // Taken once the line in delivery, if any, is out.
            CAutoBaseLock delivery(&mState.deliveryLock);
        }
    }
    CallbackRemoval(const CallbackRemoval&) = delete;
    CallbackRemoval& operator=(const CallbackRemoval&) = delete;

private:
    LogState& mState;
    const bool mWait;
};

int32_t SetFile(const norb::detail::wstring16* path, uint64_t maxBytes, int32_t fileCount) {
    LogState& s = State();
    // Lines logged before the change go to the old file.
    if (MayWaitForWriter(s)) s.writer.Flush();
    bool opened = true;
    {
        CAutoBaseLock delivery(&s.deliveryLock);
        if (path) {
            opened = s.file.Open(*path, maxBytes, fileCount);
        } else {
            s.file.Close();
        }
    }
    if (!opened) {
        const std::string error = norb::detail::FsLastErrorText();
        DbgOutputA(3, "debug log file open failed, name=%s, error=%s\r\n",
                   norb::detail::WideToNarrow(path->c_str()).c_str(), error.c_str());
    }
    return opened ? 1 : 0;
}

// Read once as the library loads; nothing changes unless they are set.
void ApplyEnvironment() {
    LogState& s = State();
    if (const char* text = getenv("NORB_LOG_LEVEL")) {
        char* end = nullptr;
        const long level = strtol(text, &end, 10);
        if (*text && end && *end == '\0' && level >= 0 && level <= 4) DbgOutputSetMinLevel(static_cast<int32_t>(level));
    }
    if (const char* where = getenv("NORB_LOG")) s.copyToStderr.store(strcmp(where, "stderr") == 0);
    if (const char* file = getenv("NORB_LOG_FILE")) {
        if (*file) DbgOutputSetFileA(file, kEnvironmentFileBytes, kEnvironmentFileCount);
    }
}

// Built when the library loads, before any export can be called.
const struct LoadLog {
    LoadLog() { ApplyEnvironment(); }
} gLoadLog;

}  // namespace

extern "C" {

void DbgOutputA(int32_t level, const char* format, ...) {
    if (Filtered(level)) return;
    // A worker ended at once must not leave the log lock held.
    norb::detail::NoTerminateScope noTerminate;
    va_list ap;
    va_start(ap, format);
    std::string message = norb::detail::FormatNarrowV(norb::detail::kSystemTextWidths, format, ap);
    va_end(ap);
    Log(level, message);
}

void DbgOutputW(int32_t level, const wchar16* format, ...) {
    if (Filtered(level)) return;
    norb::detail::NoTerminateScope noTerminate;
    va_list ap;
    va_start(ap, format);
    norb::detail::wstring16 message = norb::detail::FormatWideV(norb::detail::kSystemTextWidths, format, ap);
    va_end(ap);
    Log(level, norb::detail::WideToNarrow(message.data(), static_cast<ptrdiff_t>(message.size())));
}

void DbgOutputSetTag(int32_t enable, const char* tag) {
    LogState& s = State();
    s.tagOn.store(enable, std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(s.tagMutex);
    // At most 127 characters are kept, which leaves room for the zero; a null tag gives an empty
    // text.
    size_t n = tag ? strnlen(tag, sizeof s.tag - 1) : 0;
    if (n) memcpy(s.tag, tag, n);
    s.tag[n] = '\0';
}

void DbgOutputSetTimeType(int32_t type) { State().timeType.store(type, std::memory_order_relaxed); }

void DbgOutputSetIncludePIDTID(int32_t enable) { State().pidTid.store(enable, std::memory_order_relaxed); }

void DbgOutputSetDisplayType(int32_t type) { State().displayType.store(type, std::memory_order_relaxed); }

// A callback function has one record at most: adding it again only replaces its user data.
void DbgOutputAddCallback(DbgOutputCallback callback, void* pUserData) {
    LogState& s = State();
    CAutoBaseLock guard(&s.lock);
    auto it = FindRecord(s, callback);
    if (it != s.callbacks.end()) {
        (*it)->callback = callback;
        (*it)->pUserData = pUserData;
        return;
    }
    // With the room made first, push_back cannot throw and leak the new record.
    s.callbacks.reserve(s.callbacks.size() + 1);
    s.callbacks.push_back(new CallbackRecord{callback, pUserData});
}

void DbgOutputDelCallback(DbgOutputCallback callback) {
    LogState& s = State();
    CallbackRemoval removal(s);
    CAutoBaseLock guard(&s.lock);
    auto it = FindRecord(s, callback);
    if (it == s.callbacks.end()) return;
    delete *it;
    s.callbacks.erase(it);
}

void DbgOutputDelAllCallback(void) {
    LogState& s = State();
    CallbackRemoval removal(s);
    CAutoBaseLock guard(&s.lock);
    for (CallbackRecord* r : s.callbacks) delete r;
    s.callbacks.clear();
}

void DbgOutputSetMinLevel(int32_t level) { State().minLevel.store(level, std::memory_order_relaxed); }

int32_t DbgOutputSetFileA(const char* path, uint64_t maxBytes, int32_t fileCount) {
    if (!path) return SetFile(nullptr, 0, 0);
    const norb::detail::wstring16 wide = norb::detail::NarrowToWide(path);
    return SetFile(&wide, maxBytes, fileCount);
}

int32_t DbgOutputSetFileW(const wchar16* path, uint64_t maxBytes, int32_t fileCount) {
    if (!path) return SetFile(nullptr, 0, 0);
    const norb::detail::wstring16 wide(path);
    return SetFile(&wide, maxBytes, fileCount);
}

uint64_t DbgOutputGetFileFailureCount(void) { return State().fileFailures.load(std::memory_order_relaxed); }

int32_t DbgOutputSetAsync(uint32_t queueBytes) {
    LogState& s = State();
    if (!MayWaitForWriter(s)) return 0;
    {
        std::lock_guard<std::mutex> g(s.writerMutex);
        if (queueBytes == 0) {
            s.writer.Stop();
            return 1;
        }
        if (s.writer.Start(queueBytes)) {
            if (!s.exitHookInstalled) s.exitHookInstalled = atexit(&StopWriterAtExit) == 0;
            return 1;
        }
    }
    DbgOutputA(3, "debug log writer thread create failed\r\n");
    return 0;
}

uint64_t DbgOutputGetDroppedCount(void) { return State().writer.Dropped(); }

void DbgOutputFlush(void) {
    LogState& s = State();
    if (MayWaitForWriter(s)) s.writer.Flush();
}

}  // extern "C"
