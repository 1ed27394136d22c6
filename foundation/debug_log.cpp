// The process-wide debug log: one line per call, a direct output and the callbacks.
#include <norb/foundation.h>

#include "base/format.h"
#include "platform/clock.h"
#include "platform/debug_channel.h"
#include "platform/text_convert.h"
#include "platform/thread.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Builds one text line per log call and hands it to a direct output and to the registered
// callbacks. DbgOutputA and DbgOutputW format the caller's arguments; Deliver then puts the tag,
// time, ids and level letter in front, writes the line and runs the callbacks in the order they
// were added. All of it shares one LogState, where the settings are atomics, the tag text has its
// own mutex and the callback list is guarded by the log lock.
struct CallbackRecord {
    DbgOutputCallback callback;
    void* pUserData;
};

struct LogState {
    std::atomic<int32_t> tagOn{1};
    // 0 puts the time of day on the line, 1 the date as well, and other values leave both out.
    std::atomic<int32_t> timeType{0};
    std::atomic<int32_t> pidTid{1};
    // 0 writes to the debugger, 1 to standard output; with other values only the callbacks get the
    // line.
    std::atomic<int32_t> displayType{0};
    // The tag text is copied as a whole, so a line never shows half of a new tag.
    std::mutex tagMutex;
    char tag[128] = "NORB_LOG";
    CBaseLock lock;
    std::vector<CallbackRecord*> callbacks;

    ~LogState() {
        for (CallbackRecord* r : callbacks) delete r;
    }
};

LogState& State() {
    static LogState state;
    return state;
}

// Built when the library loads, before any export can be called.
const struct LoadLog {
    LoadLog() { State(); }
} gLoadLog;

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

void Deliver(int32_t level, const std::string& message) {
    LogState& s = State();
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

    int32_t display = s.displayType.load(std::memory_order_relaxed);
    if (display == 0) {
        norb::detail::DebuggerWrite(line.c_str());
    } else if (display == 1) {
        norb::detail::StdoutWrite(line.data(), line.size());
    }

    // Held while the callbacks run, so that no other thread frees a record in the middle of the
    // pass. The direct output above is done before it is taken.
    CAutoBaseLock guard(&s.lock);
    size_t count = s.callbacks.size();
    for (size_t i = 0; i < count; ++i) {
        // A callback may remove records; only indices still inside the list are used.
        if (i >= s.callbacks.size()) continue;
        CallbackRecord* r = s.callbacks[i];
        // The record is not touched after the call, since the callback may have deleted it.
        if (r->callback) r->callback(r->pUserData, level, line.c_str(), static_cast<int32_t>(line.size()));
    }
}

std::vector<CallbackRecord*>::iterator FindRecord(LogState& s, DbgOutputCallback callback) {
    auto it = s.callbacks.begin();
    while (it != s.callbacks.end() && (*it)->callback != callback) ++it;
    return it;
}

}  // namespace

extern "C" {

void DbgOutputA(int32_t level, const char* format, ...) {
    // A worker ended at once must not leave the log lock held.
    norb::detail::NoTerminateScope noTerminate;
    va_list ap;
    va_start(ap, format);
    std::string message = norb::detail::FormatNarrowV(norb::detail::kSystemTextWidths, format, ap);
    va_end(ap);
    Deliver(level, message);
}

void DbgOutputW(int32_t level, const wchar16* format, ...) {
    norb::detail::NoTerminateScope noTerminate;
    va_list ap;
    va_start(ap, format);
    norb::detail::wstring16 message = norb::detail::FormatWideV(norb::detail::kSystemTextWidths, format, ap);
    va_end(ap);
    Deliver(level, norb::detail::WideToNarrow(message.data(), static_cast<ptrdiff_t>(message.size())));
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

// Takes the lock that Deliver holds during callbacks, so a call from another thread returns only
// after a running pass has ended.
void DbgOutputDelCallback(DbgOutputCallback callback) {
    LogState& s = State();
    CAutoBaseLock guard(&s.lock);
    auto it = FindRecord(s, callback);
    if (it == s.callbacks.end()) return;
    delete *it;
    s.callbacks.erase(it);
}

void DbgOutputDelAllCallback(void) {
    LogState& s = State();
    CAutoBaseLock guard(&s.lock);
    for (CallbackRecord* r : s.callbacks) delete r;
    s.callbacks.clear();
}

}  // extern "C"
