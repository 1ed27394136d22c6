#include "progress.h"

#include "console.h"
#include "tool_common.h"

#include <algorithm>
#include <cstdio>

namespace norbtool {

namespace {
constexpr size_t kBarWidth = 24;
// A narrower bar tells too little; the line goes without it.
constexpr size_t kNarrowestBar = 5;
using Clock = std::chrono::steady_clock;

// "label [####    ]  42% numbers", made to fit in columns - 1 characters (the last column
// would wrap on some terminals): the bar narrows, then goes, then the label is cut.
// percent < 0: no bar. columns 0: the width is unknown and the bar has its full width.
std::string BarLine(std::string label, int percent, const std::string& numbers, int columns) {
    std::string share;
    if (percent >= 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d%% ", percent);
        share = text;
    }
    const size_t room = columns > 0 ? static_cast<size_t>(columns - 1) : SIZE_MAX;
    const size_t others = label.size() + 1 + share.size() + numbers.size();
    size_t width = 0;
    if (percent >= 0) {
        width = others + 3 < room ? std::min(kBarWidth, room - others - 3) : 0;
        if (width < kNarrowestBar) width = 0;
    }
    std::string bar;
    if (width > 0) {
        const size_t filled = static_cast<size_t>(percent) * width / 100;
        bar = "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] ";
    }
    std::string rest = " " + bar + share + numbers;
    if (label.size() + rest.size() > room) label.resize(rest.size() < room ? room - rest.size() : 0);
    std::string line = label + rest;
    if (line.size() > room) line.resize(room);
    return line;
}
}  // namespace

Progress::Progress(std::string label, uint64_t total, bool quiet)
    : mLabel(std::move(label)),
      mTotal(total),
      mQuiet(quiet),
      mTerminal(StderrIsTerminal()),
      mStart(Clock::now()),
      mLastDraw(mStart) {}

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

double Progress::Seconds() const { return std::chrono::duration<double>(Clock::now() - mStart).count(); }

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
        const int percent = mTotal == 0 ? -1 : static_cast<int>(mDone >= mTotal ? 100 : mDone * 100 / mTotal);
        // Asked at every draw: the terminal may have been resized.
        std::string line = BarLine(mLabel, percent, amount + " " + speed + " " + left, StderrColumns());
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        if (final) std::fputc('\n', stderr);
    } else {
        std::fprintf(stderr, "%s: %s, %s%s%s\n", mLabel.c_str(), amount.c_str(), speed.c_str(),
                     left.empty() ? "" : ", ", left.c_str());
    }
    std::fflush(stderr);
}

}  // namespace norbtool
