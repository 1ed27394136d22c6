// Absolute paths on Windows: GetFullPathNameA with a buffer of 260 characters.
#include "platform/full_path.h"

#include <windows.h>

namespace norb::detail {

bool FsFullPath(const char* path, std::string* full) {
    if (!path || !path[0]) return false;
    char buffer[MAX_PATH];
    DWORD n = GetFullPathNameA(path, MAX_PATH, buffer, nullptr);
    if (n == 0 || n >= MAX_PATH) return false;
    full->assign(buffer, n);
    return true;
}

}  // namespace norb::detail
