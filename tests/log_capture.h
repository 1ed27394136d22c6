// Collects debug-log lines for tests, and restores the log settings afterwards.
#pragma once

#include <norb/foundation.h>

#include <limits.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() {
        DbgOutputSetDisplayType(2);
        DbgOutputAddCallback(&LogCapture::Receive, this);
    }
    ~LogCapture() {
        DbgOutputDelCallback(&LogCapture::Receive);
        DbgOutputSetTag(1, "NORB_LOG");
        DbgOutputSetTimeType(0);
        DbgOutputSetIncludePIDTID(1);
        DbgOutputSetDisplayType(0);
        DbgOutputSetMinLevel(INT32_MIN);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines as the callback got them; the plain layout makes them "[L]=> message".
    static void Plain() {
        // These settings are not tied to one capture object; the destructor resets them.
        DbgOutputSetTag(0, "NORB_LOG");
        DbgOutputSetTimeType(2);
        DbgOutputSetIncludePIDTID(0);
    }

    // Returns a copy made under the lock, so a test can walk through it while other threads still
    // log.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(mMutex);
        return mLines;
    }
    // Entry i belongs to line i, since Receive appends to both lists under one lock.
    std::vector<int32_t> Levels() {
        std::lock_guard<std::mutex> g(mMutex);
        return mLevels;
    }
    size_t CountContaining(const std::string& text) {
        std::lock_guard<std::mutex> g(mMutex);
        return static_cast<size_t>(std::count_if(
            mLines.begin(), mLines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mMutex);
        mLines.clear();
        mLevels.clear();
    }

private:
    static void Receive(void* user, int32_t level, const char* line, int32_t length) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> g(self->mMutex);
        // The text is taken by its length, not up to a terminator.
        self->mLines.emplace_back(line, static_cast<size_t>(length));
        self->mLevels.push_back(level);
    }

    std::mutex mMutex;
    std::vector<std::string> mLines;
    std::vector<int32_t> mLevels;
};
