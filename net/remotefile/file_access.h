// Which requests of which client a file server runs: the read-only switch and the
// application's access hook, asked once per request at its entry, before it runs.
#pragma once

#include <norb/remotefile.h>

#include "platform/text_convert.h"

#include <atomic>
#include <cstdint>

namespace norb::detail {

// What a request needs, as its handler has resolved it.
struct FileAccess {
    uint32_t type;             // SOCKET_FILE_REQ_...
    int32_t access;            // SOCKET_FILE_ACCESS_...
    const wstring16& path;     // "" when the request names none
    const wstring16& newPath;  // rename and replace; "" otherwise
};

// SOCKET_FILE_ACCESS_WRITE for an fopen mode that can write or create, else ..._READ.
int32_t OpenAccess(const char* mode);

class FileAccessPolicy {
public:
    void SetReadOnly(bool readOnly);
    void SetHook(IServerFileAccessInterface* hook, uint64_t userValue);
    // Whether server may run what client asks; a refusal is logged at level 3 with the
    // client and the request. On the dispatch thread, which holds the client lock.
    bool Allows(CTCPSocketServer& server, const tagCLIENTSOCKETINFO& client, const FileAccess& request);

private:
    std::atomic<bool> mReadOnly{false};
    CBaseLock mLock;
    IServerFileAccessInterface* mHook NORB_GUARDED_BY(mLock) = nullptr;
    uint64_t mHookUserValue NORB_GUARDED_BY(mLock) = 0;
};

}  // namespace norb::detail
