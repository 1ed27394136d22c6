#include "progress.h"

#include "tool_common.h"

#include <unistd.h>

#include <cstdio>

namespace norbtool {

namespace {
constexpr int kBarWidth = 24;
using Clock = std::chrono::steady_clock;
}  // namespace

Progress::Progress(std::string label, uint64_t total, bool quiet)
    : mLabel(std::move(label)), mTotal(total), mQuiet(quiet), mTerminal(isatty(STDERR_FILENO) == 1),
      mStart(Clock::now()), mLastDraw(mStart) {}

// A transfer that never got to Finish failed: its error line follows alone.
Progress::~Progress() { Abandon(); }

void Progress::Update(uint64_t done) {
    std::lock_guard<std::mutex> guard(mMutex);
    mDone = done;
    Draw(false);
}

void Progress::SetTotal(uint64_t total) {
    std::lock_guard<std::mutex> guard(mMutex);
    mTotal = total;
}

void Progress::Finish() {
    std::lock_guard<std::mutex> guard(mMutex);
    if (mFinished) return;
    mFinished = true;
    Draw(true);
}

void Progress::Abandon() {
    std::lock_guard<std::mutex> guard(mMutex);
    if (mFinished) return;
    mFinished = true;
    if (mTerminal && mDrawn) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

uint64_t Progress::Done() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return mDone;
}

double Progress::Seconds() const {
    return std::chrono::duration<double>(Clock::now() - mStart).count();
}

double Progress::Rate() const {
    double seconds = Seconds();
    return seconds > 0 ? static_cast<double>(Done()) / seconds : 0.0;
}

void Progress::Draw(bool final) {
    if (mQuiet) return;
    Clock::time_point now = Clock::now();
    // A terminal is redrawn ten times a second, a log gets a line a second.
    auto gap = mTerminal ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
    if (!final && now - mLastDraw < gap) return;
    mLastDraw = now;
    mDrawn = true;
    double seconds = std::chrono::duration<double>(now - mStart).count();
    double rate = seconds > 0 ? static_cast<double>(mDone) / seconds : 0.0;
    std::string amount = FormatBytes(static_cast<double>(mDone));
    std::string left;
    if (mTotal > 0) {
        amount += " / " + FormatBytes(static_cast<double>(mTotal));
        if (final) {
            left = "in " + FormatDuration(seconds);
        } else if (rate > 0 && mTotal >= mDone) {
            left = FormatDuration(static_cast<double>(mTotal - mDone) / rate) + " left";
        }
    }
    std::string speed = FormatBytes(rate) + "/s";
    if (mTerminal) {
        std::string bar;
        if (mTotal > 0) {
            int percent = static_cast<int>(mDone >= mTotal ? 100 : mDone * 100 / mTotal);
            int filled = percent * kBarWidth / 100;
            char number[8];
            std::snprintf(number, sizeof number, "%3d%% ", percent);
            bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                  std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "] " + number;
        }
        std::fprintf(stderr, "\r\033[K%s %s%s %s %s", mLabel.c_str(), bar.c_str(), amount.c_str(), speed.c_str(),
                     left.c_str());
        if (final) std::fputc('\n', stderr);
    } else {
        std::fprintf(stderr, "%s: %s, %s%s%s\n", mLabel.c_str(), amount.c_str(), speed.c_str(),
                     left.empty() ? "" : ", ", left.c_str());
    }
    std::fflush(stderr);
}

}  // namespace norbtool
