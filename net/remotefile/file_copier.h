// One whole-file copy between this machine and a server, as the plain and the checked
// copy functions and the folder copies run it.
#pragma once

#include <norb/remotefile.h>

#include "base/flag.h"
#include "platform/text_convert.h"

namespace norb::detail {

struct CopyRun {
    uint64_t timeoutMs = 0;  // the whole file, 0: none
    uint64_t waitMs = 0;     // one answer, 0: without limit
    bool overwrite = false;
    bool update = false;
    const int32_t* cancel = nullptr;
    bool listenerCancels = false;  // a progress call that returns 0 cancels
    // An existing destination is looked at before anything moves; otherwise only the
    // final rename finds it, as the plain functions do.
    bool checkFirst = false;

    // As the plain functions run: one time-out for both, nothing replaced, no cancel.
    static CopyRun Plain(uint64_t timeoutMs);
    static CopyRun Checked(const tagNETCOPYOPTIONS* options);
    bool Cancelled() const { return FlagRaised(cancel); }
};

struct CopyOutcome {
    int32_t result;  // NET_COPY_...
    uint64_t bytes;  // moved by this copy
};

class FileCopier {
public:
    static CopyOutcome Download(CSocketFileClient* client, const wchar16* remotePath, const wchar16* localPath,
                                const CopyRun& run, INetFileCopyProgressListener* listener, uint64_t userValue);
    static CopyOutcome Upload(CSocketFileClient* client, const wchar16* localPath, const wchar16* remotePath,
                              const CopyRun& run, INetFileCopyProgressListener* listener, uint64_t userValue);

private:
    // Whether the remote file that is now the client's current file has size and digest.
    static bool SameAsCurrent(CSocketFileClient* client, const wchar16* remotePath, uint64_t size,
                              const uint8_t digest[16]);
    // Whether the server stored every byte of the uploaded temporary file (its current
    // file, closed by this): its size and its close say so.
    static bool TempHoldsAll(CSocketFileClient* client, const wstring16& tempPath, uint64_t size);
    // Gives the uploaded temporary file the destination's name; replace: over the file
    // there, without a moment that has no file.
    static int32_t ReplaceThroughBackup(CSocketFileClient* client, const wstring16& tempPath,
                                        const wchar16* remotePath);
    static int32_t PlaceUpload(CSocketFileClient* client, const wstring16& tempPath, const wchar16* remotePath,
                               bool replace);
};

}  // namespace norb::detail
