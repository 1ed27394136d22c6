/*
 * Judges by the millisecond tick when a file copy has waited too long or moves too slowly. The
 * low-speed limit is read once, at construction, so changing it later does not affect a running
 * copy. NoteUnanswered measures against the same wait that AnswerWait gives out, and once it marks
 * the server quiet, CleanupWait stays 0 for the rest of the copy.
 */
#include "net/remotefile/copy_watch.h"

namespace norb::detail {

namespace {
constexpr uint64_t kCleanupWaitMs = 5000;
}

CopyWatch::CopyWatch(CSocketFileClient* client, uint64_t waitMs)
    : mWaitMs(waitMs == ~0ULL ? 0 : waitMs), mLowSpeed(GetLowSpeedLimit(client)), mWindowTick(MS_GetTime()) {}

uint64_t CopyWatch::AnswerWait() const {
    if (!mLowSpeed.On()) return mWaitMs;
    const uint64_t window = static_cast<uint64_t>(mLowSpeed.seconds) * 1000;
    return mWaitMs == 0 || window < mWaitMs ? window : mWaitMs;
}

void CopyWatch::NoteUnanswered(const wchar16* path, uint32_t sinceTick) {
    const uint64_t wait = AnswerWait();
    // A request that failed before its wait was over does not make the server quiet. The 32-bit
    // difference survives a tick wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (wait == 0 || static_cast<uint32_t>(MS_GetTime() - sinceTick) < wait) return;
    mQuiet = true;
    if (mLowSpeed.On() && (mWaitMs == 0 || wait < mWaitMs)) LogTooSlow(path);
}

bool CopyWatch::FastEnough(const wchar16* path, uint64_t copied) {
    if (!mLowSpeed.On()) return true;
    const uint64_t elapsed = static_cast<uint32_t>(MS_GetTime() - mWindowTick);
    if (elapsed < static_cast<uint64_t>(mLowSpeed.seconds) * 1000) return true;
    // Multiplied out to avoid rounding: at 1000 bytes/s, a window of 10000 ms needs 10000 bytes,
    // and 9999 fail.
    if ((copied - mWindowBytes) * 1000 < mLowSpeed.bytesPerSecond * elapsed) {
        LogTooSlow(path);
        return false;
    }
    mWindowTick = MS_GetTime();
    mWindowBytes = copied;
    return true;
}

uint64_t CopyWatch::CleanupWait() const { return mQuiet ? 0 : kCleanupWaitMs; }

void CopyWatch::LogTooSlow(const wchar16* path) const {
    DbgOutputW(2, W16("copy of %ls moved under %llu bytes/s for %u s, given up\r\n"), path,
               static_cast<unsigned long long>(mLowSpeed.bytesPerSecond), static_cast<unsigned>(mLowSpeed.seconds));
}

}  // namespace norb::detail
