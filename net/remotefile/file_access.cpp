/*
 * Decides whether a client's file request may run, and logs each refusal with its reason. Allows
 * applies the read-only switch first and asks the hook only about requests the switch lets
 * through; with neither in the way it returns before looking up the client's identity. The switch
 * is atomic and the hook sits with its user value under mLock, so both can be set while requests
 * are being decided.
 */
#include "net/remotefile/file_access.h"

#include <string.h>

#include <string>

namespace norb::detail {

namespace {

// How a refusal log line names the request.
const char* RequestName(const FileAccess& request) {
    switch (request.type) {
    case SOCKET_FILE_REQ_FOLDERPATH: return "folder path";
    case SOCKET_FILE_REQ_OPEN:
        return request.access == SOCKET_FILE_ACCESS_WRITE ? "open for writing" : "open for reading";
    case SOCKET_FILE_REQ_DELETE: return "delete";
    case SOCKET_FILE_REQ_RENAME: return "rename";
    case SOCKET_FILE_REQ_GETSIZE: return "size";
    case SOCKET_FILE_REQ_READ: return "read";
    case SOCKET_FILE_REQ_WRITE: return "write";
    case SOCKET_FILE_REQ_GETMD5: return "MD5";
    case SOCKET_FILE_REQ_GETFOLDERLIST: return "folder list";
    case SOCKET_FILE_REQ_MKDIR: return "make folder";
    case SOCKET_FILE_REQ_RMDIR: return "remove folder";
    case SOCKET_FILE_REQ_REPLACE: return "replace";
    default: return "request";
    }
}

// What the read-only switch refuses: everything that can change what is on disk.
bool Changes(int32_t access) {
    switch (access) {
    case SOCKET_FILE_ACCESS_WRITE:
    case SOCKET_FILE_ACCESS_DELETE:
    case SOCKET_FILE_ACCESS_RENAME:
    case SOCKET_FILE_ACCESS_MKDIR:
    case SOCKET_FILE_ACCESS_RMDIR: return true;
    // Reads and any value not listed count as changing nothing: a new kind of access that writes
    // must be added above, or the read-only switch lets it through.
    default: return false;
    }
}

// identity must not be null: an empty string is what stands for a client without one.
void LogRefusal(const tagCLIENTSOCKETINFO& client, const char* identity, const FileAccess& request,
                const char* reason) {
    std::string what = WideToNarrow(request.path.c_str());
    if (!request.newPath.empty()) what += " to " + WideToNarrow(request.newPath.c_str());
    const char* address = client.address.GetString();
    // An IPv6 address keeps its colons apart from the port's.
    const bool bracket = strchr(address, ':') != nullptr;
    const std::string who = identity[0] ? std::string("identity ") + identity : std::string("no identity");
    DbgOutputA(3, "CSocketFileServer: refused %s of %s for %s%s%s:%u (%s): %s\r\n", RequestName(request), what.c_str(),
               bracket ? "[" : "", address, bracket ? "]" : "", static_cast<unsigned>(client.port), who.c_str(),
               reason);
}

}  // namespace

int32_t OpenAccess(const char* mode) {
    // One of the three characters anywhere in the mode is enough: "r+b" counts as writing through
    // its "+", while "rb" has none of them and is a read.
    return strpbrk(mode, "wa+") ? SOCKET_FILE_ACCESS_WRITE : SOCKET_FILE_ACCESS_READ;
}

void FileAccessPolicy::SetReadOnly(bool readOnly) { mReadOnly.store(readOnly); }

// Does not wait for a hook call in progress: Allows works on its own copy, so the previous hook
// must stay valid until such a call has returned.
void FileAccessPolicy::SetHook(IServerFileAccessInterface* hook, uint64_t userValue) {
    CAutoBaseLock guard(&mLock);
    mHook = hook;
    mHookUserValue = userValue;
}

// The caller, the dispatch thread, holds the server's client lock, which the identity needs.
bool FileAccessPolicy::Allows(CTCPSocketServer& server, const tagCLIENTSOCKETINFO& client, const FileAccess& request)
    NORB_THREAD_ANNOTATION(no_thread_safety_analysis) {
    IServerFileAccessInterface* hook;
    uint64_t userValue;
    {
        // Hook and user value are copied together, so a call never pairs one hook with another's
        // value. The lock ends with this block, and a slow hook therefore does not hold up
        // SetHook.
        CAutoBaseLock guard(&mLock);
        hook = mHook;
        userValue = mHookUserValue;
    }
    // In read-only mode a request that changes nothing still goes on to the hook, which can refuse
    // it.
    const bool readOnly = mReadOnly.load() && Changes(request.access);
    if (!readOnly && !hook) return true;
    CBaseStringA identity;
    server.GetClientIdentity_Locked(client.socket, identity);
    if (readOnly) {
        LogRefusal(client, identity.GetString(), request, "read-only");
        return false;
    }
    // The record only borrows its strings from client, identity and request, and identity ends
    // with this call. A hook that needs them after OnFileAccess returns must copy them.
    const tagSOCKETFILEACCESS record{client.socket,        client.address.GetString(),
                                     client.port,          identity.GetString(),
                                     request.type,         request.access,
                                     request.path.c_str(), request.newPath.c_str()};
    // Any answer other than 0 allows the request.
    if (hook->OnFileAccess(userValue, &record) != 0) return true;
    LogRefusal(client, identity.GetString(), request, "refused by the access hook");
    return false;
}

}  // namespace norb::detail
