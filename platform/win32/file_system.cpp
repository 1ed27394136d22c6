// Files and folders on Windows. Narrow paths are converted from the active code page
// and take the wide calls, so both widths behave the same and names the code page
// cannot hold still list in the W forms.
#include "platform/file_system.h"

#include "base/path_rules.h"

#include "platform/win32/error_text.h"
#include "platform/win32/folder_handle.h"

#include <winioctl.h>

#include <algorithm>
#include <vector>

namespace norb::detail {

namespace {

wstring16 Wide(const char* path) { return NarrowToWide(path, -1); }

bool IsSeparator(wchar16 c) { return c == L'\\' || c == L'/'; }

// The attribute bits norb's callers look at; Windows gives them the same values.
uint32_t EntryAttributes(DWORD a) { return a & (kFileAttrHidden | kFileAttrFolder | kFileAttrLink); }

bool FindEntry(const wchar16* path, uint32_t* attributes) {
    if (!path || !path[0] || IsSeparator(path[wcslen(path) - 1]) || IsRootPath(path)) return false;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(path, &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    *attributes = EntryAttributes(data.dwFileAttributes);
    return true;
}

struct Folder {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data;
    bool pending = false;  // data holds an entry not handed out yet
    // Listed through the folder's own handle instead (no path, so no length limit): the
    // handle, and the entries last read from it with the next one's offset.
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::vector<LONGLONG> batch;  // in eights: the entries' alignment
    size_t at = 0;
    bool batchRead = false;
};

FolderHandle OpenFolder(const wstring16& folder) {
    wstring16 pattern = folder;
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += L'\\';
    pattern += L"*.*";
    auto* f = new Folder{};
    f->find = FindFirstFileW(pattern.c_str(), &f->data);
    if (f->find != INVALID_HANDLE_VALUE) {
        f->pending = true;
        return f;
    }
    // A drive root has no "." entry: an empty one has no entry at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return f;
    delete f;
    return nullptr;
}

bool NextListed(Folder* f, wstring16* name, uint32_t* attributes) {
    if (!f->batchRead) {
        const DWORD bytes = static_cast<DWORD>(f->batch.size() * sizeof(LONGLONG));
        if (!GetFileInformationByHandleEx(f->folder, FileIdBothDirectoryInfo, f->batch.data(), bytes)) return false;
        f->at = 0;
        f->batchRead = true;
    }
    const auto* entry =
        reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<const unsigned char*>(f->batch.data()) + f->at);
    *name = wstring16(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
    *attributes = EntryAttributes(entry->FileAttributes);
    if (entry->NextEntryOffset) {
        f->at += entry->NextEntryOffset;
    } else {
        f->batchRead = false;
    }
    return true;
}

bool NextWide(FolderHandle handle, wstring16* name, uint32_t* attributes) {
    auto* f = static_cast<Folder*>(handle);
    if (f->folder != INVALID_HANDLE_VALUE) return NextListed(f, name, attributes);
    if (!f->pending) {
        if (f->find == INVALID_HANDLE_VALUE || !FindNextFileW(f->find, &f->data)) return false;
    }
    f->pending = false;
    *name = f->data.cFileName;
    *attributes = EntryAttributes(f->data.dwFileAttributes);
    return true;
}

bool TimesWide(const wchar16* path, FILETIME* creation, FILETIME* access, FILETIME* write) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened: folders are refused.
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME c, a, w;
    bool ok = GetFileTime(h, &c, &a, &w) != 0;
    CloseHandle(h);
    if (!ok) return false;
    if (creation) *creation = c;
    if (access) *access = a;
    if (write) *write = w;
    return true;
}

FileHandle OpenWide(const wchar16* path, FileOpenMode mode) {
    DWORD access = 0, disposition = OPEN_ALWAYS, flags = FILE_ATTRIBUTE_NORMAL;
    // Others may read, write and rename while norb has the file, as on POSIX.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    switch (mode) {
    case FileOpenMode::kRead:
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
        // norb reads files whole, from start to end.
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
        break;
    case FileOpenMode::kWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case FileOpenMode::kAppend:
        // Append-only access: the system puts every write at the end.
        access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
        break;
    case FileOpenMode::kCreateNew:
    case FileOpenMode::kCreateNewPrivate:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    HANDLE h = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    return h == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(h);
}

HANDLE H(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

DWORD FileType(FileHandle file) {
    // GetFileType leaves the last error alone when it succeeds.
    SetLastError(NO_ERROR);
    return GetFileType(H(file));
}

bool IsDiskFile(FileHandle file) { return FileType(file) == FILE_TYPE_DISK; }

// A device or pipe: it has no length. FILE_TYPE_UNKNOWN with an error is a bad handle.
bool HasNoLength(FileHandle file) {
    DWORD type = FileType(file);
    return type != FILE_TYPE_DISK && (type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR);
}

OVERLAPPED At(int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return o;
}

// One ReadFile or WriteFile moves at most this much; larger requests are cut.
constexpr int64_t kMaxTransfer = 0x40000000;

bool AllZero(const void* data, int64_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (int64_t i = 0; i < length; ++i)
        if (p[i]) return false;
    return true;
}

int64_t WriteAt(FileHandle file, int64_t offset, const void* data, int64_t length) {
    OVERLAPPED o = At(offset);
    DWORD put = 0;
    if (!WriteFile(H(file), data, static_cast<DWORD>(std::min(length, kMaxTransfer)), &put, &o)) return -1;
    return put;
}

}  // namespace

bool FsFindEntry(const char* path, uint32_t* attributes) { return path && FindEntry(Wide(path).c_str(), attributes); }
bool FsFindEntry(const wchar16* path, uint32_t* attributes) { return FindEntry(path, attributes); }

FolderHandle FsFolderOpen(const char* folder) { return OpenFolder(Wide(folder)); }
FolderHandle FsFolderOpen(const wchar16* folder) { return OpenFolder(folder); }

bool FsFolderNext(FolderHandle folder, std::string* name, uint32_t* attributes) {
    wstring16 wide;
    if (!NextWide(folder, &wide, attributes)) return false;
    *name = WideToNarrow(wide.c_str(), static_cast<ptrdiff_t>(wide.size()));
    return true;
}

bool FsFolderNext(FolderHandle folder, wstring16* name, uint32_t* attributes) {
    return NextWide(folder, name, attributes);
}

FolderHandle FolderOpenHandle(void* folder) {
    auto* f = new Folder{};
    f->folder = folder;
    f->batch.resize(2048);
    return f;
}

void FsFolderClose(FolderHandle folder) {
    auto* f = static_cast<Folder*>(folder);
    if (f->find != INVALID_HANDLE_VALUE) FindClose(f->find);
    if (f->folder != INVALID_HANDLE_VALUE) CloseHandle(f->folder);
    delete f;
}

bool FsCreateFolder(const char* path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }
bool FsCreateFolder(const wchar16* path) { return CreateDirectoryW(path, nullptr) != 0; }

// RemoveDirectory removes a link to a folder itself, never what it points to.
bool FsRemoveFolder(const char* path) { return RemoveDirectoryW(Wide(path).c_str()) != 0; }
bool FsRemoveFolder(const wchar16* path) { return RemoveDirectoryW(path) != 0; }

// DeleteFile leaves read-only files and folders.
bool FsDeleteFile(const char* path) { return DeleteFileW(Wide(path).c_str()) != 0; }
bool FsDeleteFile(const wchar16* path) { return DeleteFileW(path) != 0; }

bool FsGetFileTimes(const char* path, FILETIME* creation, FILETIME* access, FILETIME* write) {
    return TimesWide(Wide(path).c_str(), creation, access, write);
}

bool FsGetFileTimes(const wchar16* path, FILETIME* creation, FILETIME* access, FILETIME* write) {
    return TimesWide(path, creation, access, write);
}

void FsFileTimeToLocalTime(const FILETIME& time, SYSTEMTIME* local) {
    FILETIME localTime;
    if (!FileTimeToLocalFileTime(&time, &localTime) || !FileTimeToSystemTime(&localTime, local)) *local = SYSTEMTIME{};
}

FileHandle FsOpenFile(const char* path, FileOpenMode mode) { return OpenWide(Wide(path).c_str(), mode); }
FileHandle FsOpenFile(const wchar16* path, FileOpenMode mode) { return OpenWide(path, mode); }

bool FsCloseFile(FileHandle file) { return CloseHandle(H(file)) != 0; }

int64_t FsFileSize(FileHandle file) {
    // Devices and pipes have no length: they read as empty, as on POSIX.
    if (HasNoLength(file)) return 0;
    LARGE_INTEGER size;
    return GetFileSizeEx(H(file), &size) ? size.QuadPart : -1;
}

bool FsSetFileSize(FileHandle file, int64_t size) {
    if (HasNoLength(file)) return true;
    LARGE_INTEGER now;
    if (GetFileSizeEx(H(file), &now) && now.QuadPart == size) return true;
    // SetEndOfFile cuts at the file position: move there and back again.
    LARGE_INTEGER zero{}, position, to;
    to.QuadPart = size;
    if (!SetFilePointerEx(H(file), zero, &position, FILE_CURRENT)) return false;
    bool ok = SetFilePointerEx(H(file), to, nullptr, FILE_BEGIN) && SetEndOfFile(H(file));
    DWORD error = GetLastError();
    if (position.QuadPart > size) position.QuadPart = size;
    SetFilePointerEx(H(file), position, nullptr, FILE_BEGIN);
    SetLastError(error);
    return ok;
}

bool FsSameFile(FileHandle a, FileHandle b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return GetFileInformationByHandle(H(a), &ia) && GetFileInformationByHandle(H(b), &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

int64_t FsReadAt(FileHandle file, int64_t offset, void* data, int64_t length) {
    OVERLAPPED o = At(offset);
    DWORD got = 0;
    if (ReadFile(H(file), data, static_cast<DWORD>(std::min(length, kMaxTransfer)), &got, &o)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool FsIsHole(FileHandle file, int64_t offset, int64_t length) {
    // Only sparse files have holes; the file system lists the ranges it has allocated.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(H(file), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE))
        return false;
    FILE_ALLOCATED_RANGE_BUFFER query, found;
    query.FileOffset.QuadPart = offset;
    query.Length.QuadPart = length;
    DWORD bytes = 0;
    if (!DeviceIoControl(H(file), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &found, sizeof found, &bytes,
                         nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return false;
    return bytes == 0;
}

int64_t FsWrite(FileHandle file, const void* data, int64_t length) {
    DWORD put = 0;
    if (!WriteFile(H(file), data, static_cast<DWORD>(std::min(length, kMaxTransfer)), &put, nullptr)) return -1;
    return put;
}

int64_t FsCopyRange(FileHandle source, FileHandle destination, int64_t offset, int64_t length, void* scratch,
                    size_t scratchSize) {
    // A range that lies wholly in a hole is not copied: the destination is only
    // extended over it.
    if (IsDiskFile(source) && IsDiskFile(destination) && FsIsHole(source, offset, length)) {
        LARGE_INTEGER in, out;
        if (!GetFileSizeEx(H(source), &in) || !GetFileSizeEx(H(destination), &out)) return 0;
        int64_t end = std::min<int64_t>(offset + length, in.QuadPart);
        if (end <= offset) return 0;
        if (out.QuadPart < end && !FsSetFileSize(destination, end)) return 0;
        return end - offset;
    }
    int64_t done = 0;
    while (done < length) {
        int64_t want = std::min<int64_t>(length - done, static_cast<int64_t>(scratchSize));
        int64_t got = FsReadAt(source, offset + done, scratch, want);
        if (got <= 0) break;
        // Zeros beyond the destination's end need no writing: extending the file
        // gives them, and leaves a hole where the file system makes holes.
        LARGE_INTEGER size;
        if (AllZero(scratch, got) && IsDiskFile(destination) && GetFileSizeEx(H(destination), &size) &&
            size.QuadPart <= offset + done) {
            if (!FsSetFileSize(destination, offset + done + got)) break;
            done += got;
            continue;
        }
        int64_t put = 0;
        while (put < got) {
            int64_t w = WriteAt(destination, offset + done + put, static_cast<char*>(scratch) + put, got - put);
            if (w <= 0) return done + put;
            put += w;
        }
        done += got;
    }
    return done;
}

std::string FsLastErrorText() { return SystemErrorText(GetLastError()); }

}  // namespace norb::detail
