// How long one file copy waits for its server and when it gives up: the caller's wait
// for one answer, the client's low-speed limit, and whether the server has gone quiet,
// after which clean-up requests go out without waiting for answers that will not come.
#pragma once

#include <norb/remotefile.h>

#include "net/remotefile/client_session.h"

namespace norb::detail {

class CopyWatch {
public:
    // waitMs: the caller's wait for one answer, 0 for none.
    CopyWatch(CSocketFileClient* client, uint64_t waitMs);

    // The wait for the next answer, 0 for none: the caller's, cut to the low-speed window,
    // since an answer that takes all of it has moved too little.
    uint64_t AnswerWait() const;
    // A request that got nothing after waiting since sinceTick; logs when the low-speed
    // limit ended the wait.
    void NoteUnanswered(const wchar16* path, uint32_t sinceTick);
    // After a block: false (logged) when the last window moved too little.
    bool FastEnough(const wchar16* path, uint64_t copied);
    // What a clean-up request (close, delete of the temporary file) waits.
    uint64_t CleanupWait() const;

private:
    void LogTooSlow(const wchar16* path) const;

    uint64_t mWaitMs;
    LowSpeedLimit mLowSpeed;
    uint32_t mWindowTick;
    uint64_t mWindowBytes = 0;
    bool mQuiet = false;
};

}  // namespace norb::detail
