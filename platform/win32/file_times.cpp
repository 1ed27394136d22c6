// File times on Windows: GetFileAttributesEx for reading, SetFileTime for writing, the
// local-time conversion of the system.
#include "platform/file_times.h"

#include <windows.h>

namespace norb::detail {

bool FsGetWriteTime(const char* path, FILETIME* write) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!path || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    *write = data.ftLastWriteTime;
    return true;
}

bool FsSetWriteTime(FileHandle file, const FILETIME& write) {
    // Creation and last write both take the time; the last access time stays.
    return SetFileTime(reinterpret_cast<HANDLE>(file), &write, nullptr, &write) != 0;
}

bool FsSetWriteTime(const char* path, const FILETIME& write) {
    if (!path) return false;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = FsSetWriteTime(reinterpret_cast<FileHandle>(file), write);
    CloseHandle(file);
    return ok;
}

bool FsLocalTimeToFileTime(const SYSTEMTIME& local, FILETIME* utc) {
    FILETIME localTime;
    return SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, utc);
}

}  // namespace norb::detail
