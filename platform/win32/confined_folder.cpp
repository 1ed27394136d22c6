// Below a held folder on Windows: every object is opened relative to the folder's handle
// (NtCreateFile with a root directory, the system's openat), so a rename of the folder
// changes nothing, and its final path (the object's name, links and junctions
// resolved) must lie below the folder's own, so a reparse point that leads out is refused.
// Deletes and renames go through the handle that was checked. A folder opened below the
// held one is held without delete sharing, which keeps it from being renamed while it is
// used.
#include "platform/confined_folder.h"

#include "platform/file_move.h"
#include "platform/win32/folder_handle.h"

#include <windows.h>
#include <winternl.h>

#include <string.h>

#include <vector>

namespace norb::detail {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The object's name as the system has it, links and junctions resolved at its open. Not
// GetFinalPathNameByHandleW: under Wine that fails for a path longer than MAX_PATH, and
// folders below the held one may lie far deeper.
bool FinalPath(HANDLE handle, wstring16* path) {
    std::vector<unsigned char> buffer(sizeof(OBJECT_NAME_INFORMATION) + MAX_PATH * sizeof(wchar_t));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status =
            NtQueryObject(handle, ObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (NT_SUCCESS(status)) {
            const auto* name = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
            if (name->Name.Length == 0) return false;
            *path = wstring16(name->Name.Buffer, name->Name.Length / sizeof(wchar_t));
            return true;
        }
        if (needed <= buffer.size()) return false;
        buffer.resize(needed);
    }
    return false;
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

// NtCreateFile of relative below folder: the handle, or null with the last error set.
// created tells whether the call made the object.
HANDLE CreateBelow(HANDLE folder, const wstring16& relative, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, bool* created) {
    constexpr size_t kLongestName = 32767;
    if (relative.size() > kLongestName) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    UNICODE_STRING name;
    name.Buffer = const_cast<wchar_t*>(relative.c_str());
    name.Length = name.MaximumLength = static_cast<USHORT>(relative.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status =
        NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                     disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return nullptr;
    }
    *created = io.Information == FILE_CREATED;
    return handle;
}

}  // namespace

ConfinedFolder::ConfinedFolder(const wchar16* folder) {
    HANDLE handle = CreateFileW(folder, FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE && IsFolder(handle)) {
        mHandle = handle;
        return;
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    mFailed = true;
}

ConfinedFolder::~ConfinedFolder() {
    if (mHandle) CloseHandle(mHandle);
}

// What is left behind refuses every call rather than take paths as they are.
ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept : mHandle(other.mHandle), mFailed(other.mFailed) {
    other.mHandle = nullptr;
    other.mFailed = true;
}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
    if (this != &other) {
        if (mHandle) CloseHandle(mHandle);
        mHandle = other.mHandle;
        mFailed = other.mFailed;
        other.mHandle = nullptr;
        other.mFailed = true;
    }
    return *this;
}

bool ConfinedFolder::Holds() const { return mHandle != nullptr; }

bool ConfinedFolder::Failed() const { return mFailed; }

// Both final paths are taken now: the held folder may have been renamed since it was opened.
bool ConfinedFolder::IsBelow(void* handle) const {
    wstring16 root, path;
    if (!FinalPath(mHandle, &root) || !FinalPath(handle, &path) || path.size() < root.size() ||
        CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(), static_cast<int>(root.size()),
                             TRUE) != CSTR_EQUAL) {
        return false;
    }
    return path.size() == root.size() || root.back() == L'\\' || path[root.size()] == L'\\';
}

void* ConfinedFolder::Open(const wstring16& relative, unsigned long access, unsigned long share,
                           unsigned long disposition, unsigned long options) const {
    if (!mHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool created = false;
    HANDLE handle = nullptr;
    if (disposition == FILE_OPEN_IF) {
        // An existing object is opened as asked; a new one is made with the right to
        // delete it again, should it turn out to lie outside.
        handle = CreateBelow(mHandle, relative, access, share, FILE_OPEN, options, &created);
        if (!handle && GetLastError() == ERROR_FILE_NOT_FOUND) {
            handle = CreateBelow(mHandle, relative, access | DELETE, share, FILE_CREATE, options, &created);
        }
    } else {
        handle = CreateBelow(mHandle, relative, access | (disposition == FILE_CREATE ? DELETE : 0), share, disposition,
                             options, &created);
    }
    if (!handle || IsBelow(handle)) return handle;
    // A link swapped in on the way led out: what was made there goes again.
    if (created) DeleteByHandle(handle);
    CloseHandle(handle);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

ConfinedFolder ConfinedFolder::Folder(const wstring16& relative) const {
    ConfinedFolder folder;
    HANDLE handle = nullptr;
    if (mHandle) {
        handle =
            Open(relative, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE);
    } else if (!mFailed) {
        handle = CreateFileW(relative.empty() ? L"." : relative.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE) handle = nullptr;
    }
    if (handle && IsFolder(handle)) {
        folder.mHandle = handle;
    } else {
        if (handle) CloseHandle(handle);
        folder.mFailed = true;
    }
    return folder;
}

bool ConfinedFolder::Delete(const wstring16& relative) const {
    if (!mHandle) return !mFailed && DeleteFileW(relative.c_str()) != 0;
    // The entry itself, a link included; folders stay, as they do for DeleteFileW.
    HANDLE handle = Open(relative, DELETE, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!handle) return false;
    const bool deleted = DeleteByHandle(handle);
    CloseHandle(handle);
    return deleted;
}

bool ConfinedFolder::CreateFolder(const wstring16& relative) const {
    if (!mHandle) return !mFailed && CreateDirectoryW(relative.c_str(), nullptr) != 0;
    HANDLE handle = Open(relative, FILE_LIST_DIRECTORY, kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE);
    if (!handle) return false;
    CloseHandle(handle);
    return true;
}

bool ConfinedFolder::RemoveFolder(const wstring16& relative) const {
    if (!mHandle) return !mFailed && RemoveDirectoryW(relative.c_str()) != 0;
    HANDLE handle = Open(relative, DELETE, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!handle) return false;
    const bool removed = DeleteByHandle(handle);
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
        // Only a file is replaced: a folder, link or device at the new name stays.
        if (HANDLE there = target.Open(name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT)) {
            BY_HANDLE_FILE_INFORMATION info;
            const bool file = GetFileInformationByHandle(there, &info) &&
                              !(info.dwFileAttributes &
                                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
            CloseHandle(there);
            if (!file) return false;
        }
    }
    HANDLE source = Open(from, DELETE, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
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

bool ConfinedFolder::HoldsSameAs(const ConfinedFolder& other) const {
    BY_HANDLE_FILE_INFORMATION a, b;
    return Holds() && other.Holds() && GetFileInformationByHandle(static_cast<HANDLE>(mHandle), &a) &&
           GetFileInformationByHandle(static_cast<HANDLE>(other.mHandle), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

FolderHandle ConfinedFolder::List() const {
    if (mFailed) return nullptr;
    if (!mHandle) return FsFolderOpen(L".");
    // A handle of its own: the listing reads from its start, whatever this one has read.
    HANDLE listing = Open(wstring16(), FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
    return listing ? FolderOpenHandle(listing) : nullptr;
}

}  // namespace norb::detail
