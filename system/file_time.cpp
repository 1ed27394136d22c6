// GetFileSystemTimeA/W: a file's three time stamps in local time.
#include <norb/system.h>

#include "platform/file_system.h"

using namespace norb::detail;

namespace {

// Reads all three stamps of a file in one call and converts those the caller asked for to local
// time. Null outputs are skipped, so a caller can ask for one stamp alone. On a null path or
// failed read it returns 0 and leaves the outputs untouched.
template <typename Ch>
int32_t GetFileSystemTime(const Ch* path, SYSTEMTIME* creation, SYSTEMTIME* lastAccess, SYSTEMTIME* lastWrite) {
    FILETIME c, a, w;
    if (!path || !FsGetFileTimes(path, &c, &a, &w)) return 0;
    if (creation) FsFileTimeToLocalTime(c, creation);
    if (lastAccess) FsFileTimeToLocalTime(a, lastAccess);
    if (lastWrite) FsFileTimeToLocalTime(w, lastWrite);
    return 1;
}

}  // namespace

extern "C" {

int32_t GetFileSystemTimeA(const char* path, SYSTEMTIME* creation, SYSTEMTIME* lastAccess, SYSTEMTIME* lastWrite) {
    return GetFileSystemTime(path, creation, lastAccess, lastWrite);
}

int32_t GetFileSystemTimeW(const wchar16* path, SYSTEMTIME* creation, SYSTEMTIME* lastAccess, SYSTEMTIME* lastWrite) {
    return GetFileSystemTime(path, creation, lastAccess, lastWrite);
}

}  // extern "C"
