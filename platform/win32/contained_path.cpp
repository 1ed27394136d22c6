// Folder by folder below the base on Windows: every existing part must be a real folder
// (no reparse point: no symbolic link or junction). A new file is made with CREATE_NEW
// under a fresh name and moved onto its name with MoveFileEx, which replaces a link
// rather than following it.
#include "platform/contained_path.h"

#include <windows.h>

namespace norb::detail {

namespace {

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
    return folder + '\\' + name;
}

// base\parts[0]\...\parts[count - 1] as folders, created where missing; the path of the
// last one, or false.
bool MakeFolders(const char* base, const std::vector<std::string>& parts, size_t count, std::string* path) {
    *path = base;
    for (size_t i = 0; i < count; ++i) {
        *path = Join(*path, parts[i]);
        DWORD attributes = GetFileAttributesA(path->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (CreateDirectoryA(path->c_str(), nullptr)) continue;
            // Another thread or process may have made it since: then it is checked as
            // one that was there.
            if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
            attributes = GetFileAttributesA(path->c_str());
        }
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            IsReparsePoint(attributes)) {
            return false;
        }
    }
    return true;
}

// Attempts at a free temporary name; a clash of 48 random bits is already rare.
constexpr int kNameAttempts = 8;

}  // namespace

ContainedBase::ContainedBase(const char* path) : mPath(path) {}

ContainedBase::~ContainedBase() = default;

std::string ContainedBase::Reach(const std::string& name) const { return Join(mPath, name); }

bool FsCreateFoldersBelow(const ContainedBase& base, const std::vector<std::string>& parts) {
    std::string path;
    return MakeFolders(base.Path().c_str(), parts, parts.size(), &path);
}

FileBelow::~FileBelow() { Discard(); }

bool FileBelow::Create(const ContainedBase& base, const std::vector<std::string>& parts) {
    Discard();
    if (parts.empty() || !MakeFolders(base.Path().c_str(), parts, parts.size() - 1, &mFolder)) return false;
    mName = parts.back();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryName();
        if (name.empty()) break;
        HANDLE file = CreateFileA(Join(mFolder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            mFile = reinterpret_cast<FileHandle>(file);
            mTemporary = name;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    Discard();
    return false;
}

bool FileBelow::Place(bool replace) {
    if (mFile == kInvalidFile) return false;
    bool closed = FsCloseFile(mFile);
    mFile = kInvalidFile;
    if (!closed || !MoveFileExA(Join(mFolder, mTemporary).c_str(), Join(mFolder, mName).c_str(),
                                replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD error = GetLastError();
        Discard();
        SetLastError(error);
        return false;
    }
    mTemporary.clear();
    Discard();
    return true;
}

void FileBelow::Discard() {
    if (mFile != kInvalidFile) FsCloseFile(mFile);
    mFile = kInvalidFile;
    if (!mTemporary.empty()) DeleteFileA(Join(mFolder, mTemporary).c_str());
    mFolder.clear();
    mTemporary.clear();
    mName.clear();
}

}  // namespace norb::detail
