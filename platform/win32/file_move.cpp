// MoveFileW, MoveFileExW, and GetFinalPathNameByHandleW on a handle opened for no access.
#include "platform/file_move.h"

#include <windows.h>

#include <vector>

namespace norb::detail {

// Moves an entry only when the target name is unused, and finds a path's final name by opening it
// and asking the system about the handle. On failure *real is left untouched.
bool FsMoveNoReplace(const wchar16* from, const wchar16* to) { return MoveFileW(from, to) != 0; }

bool FsMoveReplace(const wchar16* from, const wchar16* to) {
    // Written through, so that the new name is on disk when the call returns.
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FsMoveReplace(const char* from, const char* to) {
    return FsMoveReplace(NarrowToWide(from).c_str(), NarrowToWide(to).c_str());
}

bool FsMoveReplacingFile(const wchar16* from, const wchar16* to) {
    const DWORD target = GetFileAttributesW(to);
    if (target == INVALID_FILE_ATTRIBUTES) return FsMoveNoReplace(from, to);
    if (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return false;
    return FsMoveReplace(from, to);
}

bool FsRealPath(const wchar16* path, wstring16* real) {
    // The backup flag is what lets a folder be opened as well as a file.
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    // A buffer too small yields the needed size with its terminator; success yields the length
    // without it.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n == 0 || n >= buffer.size()) return false;
    wstring16 text(buffer.data(), n);
    // "\\?\C:\..." names the same path as "C:\...".
    if (text.compare(0, 4, L"\\\\?\\") == 0) text.erase(0, 4);
    *real = text;
    return true;
}

}  // namespace norb::detail
