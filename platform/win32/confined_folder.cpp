// Below a held folder on Windows: every object is opened by handle and its final path
// (GetFinalPathNameByHandleW, links and junctions resolved) must lie below the held
// folder's, so a reparse point that leads out is refused; deletes and renames go through
// the handle that was checked. A folder below the held one is opened without delete
// sharing, which keeps it, and so the path to it, from being renamed while it is used.
#include "platform/confined_folder.h"

#include "platform/file_move.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <windows.h>
#include <winternl.h>

#include <vector>

namespace norb::detail {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool FinalPath(HANDLE handle, wstring16* path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= buffer.size()) return false;
    wstring16 text(buffer.data(), n);
    // "\\?\C:\..." names the same path as "C:\...".
    if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        text.replace(0, 8, L"\\\\");
    } else if (text.compare(0, 4, L"\\\\?\\") == 0) {
        text.erase(0, 4);
    }
    *path = text;
    return true;
}

bool SameText(const wchar16* a, const wchar16* b, size_t count) {
    return CompareStringOrdinal(a, static_cast<int>(count), b, static_cast<int>(count), TRUE) == CSTR_EQUAL;
}

bool IsFolder(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes the object the handle was opened on (with DELETE access).
bool DeleteByHandle(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

void SplitLast(const wstring16& relative, wstring16* parent, wstring16* name) {
    const size_t at = relative.find_last_of(L"\\/");
    *parent = at == wstring16::npos ? wstring16() : relative.substr(0, at);
    *name = at == wstring16::npos ? relative : relative.substr(at + 1);
}

}  // namespace

ConfinedFolder::ConfinedFolder(const wchar16* folder) {
    HANDLE handle = CreateFileW(folder, FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE && IsFolder(handle) && FinalPath(handle, &mPath)) {
        mHandle = handle;
        return;
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    mFailed = true;
}

ConfinedFolder::~ConfinedFolder() {
    if (mHandle) CloseHandle(mHandle);
}

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept
    : mHandle(other.mHandle), mPath(std::move(other.mPath)), mFailed(other.mFailed) {
    other.mHandle = nullptr;
    other.mFailed = false;
}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
    if (this != &other) {
        if (mHandle) CloseHandle(mHandle);
        mHandle = other.mHandle;
        mPath = std::move(other.mPath);
        mFailed = other.mFailed;
        other.mHandle = nullptr;
        other.mFailed = false;
    }
    return *this;
}

bool ConfinedFolder::Holds() const { return mHandle != nullptr; }

bool ConfinedFolder::Failed() const { return mFailed; }

wstring16 ConfinedFolder::PathOf(const wstring16& relative) const {
    if (!mHandle || relative.empty()) return mHandle ? mPath : relative;
    if (mPath.back() == L'\\') return mPath + relative;
    return mPath + L'\\' + relative;
}

bool ConfinedFolder::IsBelow(void* handle) const {
    if (!mHandle) return true;
    wstring16 path;
    if (!FinalPath(handle, &path) || path.size() < mPath.size() ||
        !SameText(path.c_str(), mPath.c_str(), mPath.size())) {
        return false;
    }
    return path.size() == mPath.size() || mPath.back() == L'\\' || path[mPath.size()] == L'\\';
}

void* ConfinedFolder::Open(const wstring16& relative, unsigned long access, unsigned long share,
                           unsigned long disposition, unsigned long flags) const {
    if (mFailed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HANDLE handle = CreateFileW(PathOf(relative).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const bool created = disposition == CREATE_NEW || (disposition == OPEN_ALWAYS && GetLastError() == 0);
    if (IsBelow(handle)) return handle;
    // A link swapped in on the way led out: what was made there goes again.
    if (created) DeleteByHandle(handle);
    CloseHandle(handle);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

ConfinedFolder ConfinedFolder::Folder(const wstring16& relative) const {
    ConfinedFolder folder;
    HANDLE handle = Open(relative.empty() && !mHandle ? wstring16(L".") : relative, FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle && IsFolder(handle) && FinalPath(handle, &folder.mPath)) {
        folder.mHandle = handle;
    } else {
        if (handle) CloseHandle(handle);
        folder.mFailed = true;
    }
    return folder;
}

bool ConfinedFolder::Delete(const wstring16& relative) const {
    if (!mHandle) return !mFailed && DeleteFileW(relative.c_str()) != 0;
    // The entry itself, a link included; folders need no FILE_FLAG_BACKUP_SEMANTICS to
    // stay, as they do for DeleteFileW.
    HANDLE handle = Open(relative, DELETE, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) return false;
    const bool deleted = DeleteByHandle(handle);
    CloseHandle(handle);
    return deleted;
}

bool ConfinedFolder::CreateFolder(const wstring16& relative) const {
    if (!mHandle) return !mFailed && CreateDirectoryW(relative.c_str(), nullptr) != 0;
    wstring16 parent, name;
    SplitLast(relative, &parent, &name);
    const ConfinedFolder held = Folder(parent);
    return held.Holds() && CreateDirectoryW(held.PathOf(name).c_str(), nullptr) != 0;
}

bool ConfinedFolder::RemoveFolder(const wstring16& relative) const {
    if (!mHandle) return !mFailed && RemoveDirectoryW(relative.c_str()) != 0;
    HANDLE handle =
        Open(relative, DELETE, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) return false;
    const bool removed = IsFolder(handle) && DeleteByHandle(handle);
    CloseHandle(handle);
    return removed;
}

bool ConfinedFolder::Move(const wstring16& from, const wstring16& to, bool replaceFile) const {
    if (!mHandle) {
        return !mFailed && (replaceFile ? FsMoveReplacingFile(from.c_str(), to.c_str())
                                        : FsMoveNoReplace(from.c_str(), to.c_str()));
    }
    wstring16 parent, name;
    SplitLast(to, &parent, &name);
    const ConfinedFolder target = Folder(parent);
    if (!target.Holds() || name.empty()) return false;
    if (replaceFile) {
        const DWORD there = GetFileAttributesW(target.PathOf(name).c_str());
        if (there != INVALID_FILE_ATTRIBUTES &&
            (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
            return false;
        }
    }
    HANDLE source = Open(from, DELETE | SYNCHRONIZE, kShareAll, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!source) return false;
    // The new name below the target folder's handle, so that no path is read again. The
    // system call itself: SetFileInformationByHandle takes a relative name from the current
    // folder under Wine.
    std::vector<unsigned char> room(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(room.data());
    rename->ReplaceIfExists = replaceFile ? TRUE : FALSE;
    rename->RootDirectory = static_cast<HANDLE>(target.mHandle);
    rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    memcpy(rename->FileName, name.c_str(), name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK status{};
    const bool moved = NT_SUCCESS(
        NtSetInformationFile(source, &status, rename, static_cast<ULONG>(room.size()), FileRenameInformation));
    CloseHandle(source);
    return moved;
}

FolderHandle ConfinedFolder::List() const {
    if (mFailed) return nullptr;
    if (!mHandle) return FsFolderOpen(L".");
    // Pinned while the listing opens: it cannot be renamed away meanwhile.
    const ConfinedFolder pinned = Folder(wstring16());
    return pinned.Holds() ? FsFolderOpen(mPath.c_str()) : nullptr;
}

}  // namespace norb::detail
