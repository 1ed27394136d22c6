// The debug log's file: whole lines appended, the file rotated by size.
#pragma once

#include <norb/types.h>

#include <stdint.h>

#include <atomic>
#include <string>

#include "platform/file_system.h"
#include "platform/text_convert.h"

namespace norb::detail {

// Not thread-safe: the log delivers to it one line at a time.
class LogFileSink {
public:
    // failures counts the lines that could not be written and the rotations that could
    // not be made; it is read without the sink's lock.
    explicit LogFileSink(std::atomic<uint64_t>* failures) : mFailures(failures) {}
    ~LogFileSink();
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

    // Appends to path from now on. Once a line would take the file past maxBytes (0: no
    // limit) the file becomes path.1, path.1 becomes path.2 and so on, keeping fileCount
    // files in all (path included; 1 starts the file afresh). False when path cannot be
    // opened: the sink is then closed.
    bool Open(const wstring16& path, uint64_t maxBytes, int32_t fileCount);
    void Close();
    bool IsOpen() const { return !mPath.empty(); }

    // Writes the line whole or not at all; a failure is counted, never raised.
    void Write(const std::string& line);

private:
    bool Reopen();
    void Rotate();
    bool CutTo(int64_t size);
    wstring16 RotatedName(int32_t index) const;
    void Fail() { mFailures->fetch_add(1, std::memory_order_relaxed); }

    wstring16 mPath;
    uint64_t mMaxBytes = 0;
    int32_t mFileCount = 1;
    FileHandle mFile = kInvalidFile;
    int64_t mSize = 0;
    std::atomic<uint64_t>* const mFailures;
};

}  // namespace norb::detail
