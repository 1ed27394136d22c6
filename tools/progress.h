// Progress of a transfer on stderr: a bar redrawn in place on a terminal, plain lines
// (at most one a second) otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace norbtool {

class Progress {
public:
    // total 0: unknown. quiet: nothing is drawn (the numbers are still kept).
    Progress(std::string label, uint64_t total, bool quiet = false);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Thread-safe; done is the running count of bytes.
    void Update(uint64_t done);
    void SetTotal(uint64_t total);
    // Draws the last state and ends the line.
    void Finish();
    // Ends a failed transfer: only the bar's line is ended, so the error stands alone.
    void Abandon();

    uint64_t Done() const;
    double Seconds() const;
    // Bytes per second over the whole transfer.
    double Rate() const;

private:
    void Draw(bool final);

    mutable std::mutex mMutex;
    std::string mLabel;
    uint64_t mTotal;
    uint64_t mDone = 0;
    bool mQuiet;
    bool mTerminal;
    bool mFinished = false;
    bool mDrawn = false;
    std::chrono::steady_clock::time_point mStart;
    std::chrono::steady_clock::time_point mLastDraw;
};

}  // namespace norbtool
