// GetFileSystemTimeA/W: a file's three time stamps in local time.
#include <norb/system.h>

#include "platform/file_system.h"
#include "platform/last_error.h"

using namespace norb::detail;

namespace {

template <typename Ch>
int32_t GetFileSystemTime(const Ch* path, SYSTEMTIME* creation, SYSTEMTIME* lastAccess, SYSTEMTIME* lastWrite) {
    ClearLastError();
    FILETIME c, a, w;
    if (!path) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "file times", path, "no path");
    if (!FsGetFileTimes(path, &c, &a, &w)) return RecordSystemFailure("file times", path);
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
