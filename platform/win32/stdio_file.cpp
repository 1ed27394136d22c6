// C stdio streams on Windows: names through _wfopen (narrow ones in the active code page),
// 64-bit offsets.
#include "platform/stdio_file.h"

#include "platform/text_convert.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
#include <winternl.h>

#include <string>

namespace norb::detail {

FILE* OpenStdioFile(const wchar16* path, const char* mode) {
    wchar_t wideMode[8] = {0};
    for (int i = 0; i < 7 && mode[i]; ++i) wideMode[i] = static_cast<wchar_t>(mode[i]);
    return _wfopen(path, wideMode);
}

FILE* OpenStdioFile(const char* path, const char* mode) { return OpenStdioFile(NarrowToWide(path).c_str(), mode); }

bool StdioIsRegularFile(FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

uint64_t StdioWriteTime(FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    FILETIME write{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileTime(handle, nullptr, nullptr, &write)) return 0;
    return (static_cast<uint64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
}

FILE* OpenRegularStdioFile(const wchar16* path, const char* mode) {
    // Opening a pipe or a device name (CON, NUL, COM1) does not wait here, but such a
    // stream is no file: only what lives on a disk is kept.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return nullptr;
    }
    FILE* file = OpenStdioFile(path, mode);
    if (file && !StdioIsRegularFile(file)) {
        fclose(file);
        errno = ENXIO;
        return nullptr;
    }
    return file;
}

namespace {

// What NtCreateFile and the C runtime's descriptor take for an fopen mode; false for a mode
// fopen would refuse.
struct HandleMode {
    DWORD access;
    DWORD disposition;
    int descriptorFlags;
    bool truncate;
};

bool ToHandleMode(const char* mode, HandleMode* out) {
    const bool plus = strchr(mode, '+') != nullptr;
    const int text = strchr(mode, 'b') ? _O_BINARY : strchr(mode, 't') ? _O_TEXT : 0;
    switch (mode[0]) {
    case 'r':
        *out = HandleMode{plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_OPEN,
                          (plus ? _O_RDWR : _O_RDONLY) | text, false};
        return true;
    case 'w':
    case 'a': {
        const DWORD disposition = strchr(mode, 'x') ? FILE_CREATE : FILE_OPEN_IF;
        *out = HandleMode{plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE, disposition,
                          (plus ? _O_RDWR : _O_WRONLY) | (mode[0] == 'a' ? _O_APPEND : 0) | text, mode[0] == 'w'};
        return true;
    }
    default: return false;
    }
}

}  // namespace

FILE* OpenRegularStdioFile(const ConfinedFolder& folder, const wstring16& path, const char* mode) {
    if (folder.Failed()) {
        errno = ENOENT;
        return nullptr;
    }
    if (!folder.Holds()) return OpenRegularStdioFile(path.c_str(), mode);
    HandleMode how;
    if (!ToHandleMode(mode, &how)) {
        errno = EINVAL;
        return nullptr;
    }
    // Truncation waits until the object is known to be a regular file below the folder.
    HANDLE handle = static_cast<HANDLE>(
        folder.Open(path, how.access, FILE_SHARE_READ | FILE_SHARE_WRITE, how.disposition, FILE_NON_DIRECTORY_FILE));
    if (!handle) {
        errno = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        errno = ENXIO;
        return nullptr;
    }
    if (how.truncate && (info.nFileSizeHigh || info.nFileSizeLow) && !SetEndOfFile(handle)) {
        CloseHandle(handle);
        errno = EACCES;
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), how.descriptorFlags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::string streamMode;
    for (const char* c = mode; *c; ++c) {
        if (*c != 'x') streamMode += *c;
    }
    FILE* file = _fdopen(descriptor, streamMode.c_str());
    if (!file) _close(descriptor);
    return file;
}

bool StdioReserve(FILE* file, uint64_t bytes) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || bytes > static_cast<uint64_t>(INT64_MAX)) return false;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
    return SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation) != 0;
}

int64_t StdioFileSize(FILE* file) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    const int64_t size = _ftelli64(file);
    if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

bool StdioSeek(FILE* file, int64_t offset, int whence) { return _fseeki64(file, offset, whence) == 0; }

int64_t StdioTell(FILE* file) { return _ftelli64(file); }

void IgnoreFileSizeLimitSignal() {}

}  // namespace norb::detail
