// Folder by folder below the base on Windows: every existing part must be a real folder
// (no reparse point: no symbolic link or junction), and the file is created only where
// no reparse point stands in its place.
#include "platform/contained_path.h"

#include <windows.h>

namespace norb::detail {

namespace {

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// base\parts[0]\...\parts[count - 1] as folders, created where missing; the path of the
// last one, or false.
bool MakeFolders(const char* base, const std::vector<std::string>& parts, size_t count, std::string* path) {
    *path = base;
    for (size_t i = 0; i < count; ++i) {
        if (!path->empty() && path->back() != '\\' && path->back() != '/') path->push_back('\\');
        *path += parts[i];
        DWORD attributes = GetFileAttributesA(path->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryA(path->c_str(), nullptr)) return false;
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || IsReparsePoint(attributes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool FsCreateFoldersBelow(const char* base, const std::vector<std::string>& parts) {
    std::string path;
    return MakeFolders(base, parts, parts.size(), &path);
}

FileHandle FsCreateFileBelow(const char* base, const std::vector<std::string>& parts) {
    std::string path;
    if (parts.empty() || !MakeFolders(base, parts, parts.size() - 1, &path)) return kInvalidFile;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
    path += parts.back();
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && IsReparsePoint(attributes)) return kInvalidFile;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kInvalidFile;
    return reinterpret_cast<FileHandle>(file);
}

}  // namespace norb::detail
