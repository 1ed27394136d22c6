// Files and folders on POSIX. UTF-16 paths are converted to UTF-8 and take the narrow
// path; names read from folders are converted back for the wide enumeration.
#include "platform/file_system.h"

#include "base/path_rules.h"

#include "platform/posix/local_time.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace norb::detail {

namespace {

std::string Narrow(const wchar16* path) { return WideToNarrow(path); }

bool IsDotName(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Hidden means a name that starts with a dot; "." and ".." are entries like any other.
uint32_t NameAttributes(const char* name) { return name[0] == '.' && !IsDotName(name) ? kFileAttrHidden : 0; }

// Attributes of a path, following links for the kind of entry as stat does; a link
// whose target is missing counts as a file.
bool PathAttributes(int dirFd, const char* path, bool knownLink, uint32_t* attributes) {
    struct stat st;
    bool link = knownLink;
    if (!link) {
        if (fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        link = S_ISLNK(st.st_mode);
    }
    uint32_t a = link ? kFileAttrLink : 0;
    if (link && fstatat(dirFd, path, &st, 0) != 0) st.st_mode = S_IFREG;
    if (S_ISDIR(st.st_mode)) a |= kFileAttrFolder;
    *attributes = a;
    return true;
}

struct Folder {
    DIR* dir;
};

bool NextNarrow(FolderHandle handle, std::string* name, uint32_t* attributes) {
    DIR* dir = static_cast<Folder*>(handle)->dir;
    for (;;) {
        errno = 0;
        dirent* e = readdir(dir);
        if (!e) return false;
        uint32_t a = NameAttributes(e->d_name);
        uint32_t kind = 0;
        switch (e->d_type) {
        case DT_DIR: kind = kFileAttrFolder; break;
        case DT_LNK:
        case DT_UNKNOWN:
            // The entry may have gone since readdir saw it: skip it then.
            if (!PathAttributes(dirfd(dir), e->d_name, e->d_type == DT_LNK, &kind)) continue;
            break;
        default: break;
        }
        *name = e->d_name;
        *attributes = a | kind;
        return true;
    }
}

FileHandle OpenNarrow(const char* path, FileOpenMode mode) {
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
    case FileOpenMode::kRead: flags |= O_RDONLY; break;
    case FileOpenMode::kWrite: flags |= O_WRONLY | O_CREAT; break;
    case FileOpenMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case FileOpenMode::kCreateNew:
    case FileOpenMode::kCreateNewPrivate: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    // O_NONBLOCK keeps a FIFO without a peer from blocking the open; it is cleared
    // again so that reads and writes behave as on files.
    int fd = open(path, flags, mode == FileOpenMode::kCreateNewPrivate ? 0600 : 0666);
    if (fd < 0) return kInvalidFile;
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error) {
        close(fd);
        errno = error;
        return kInvalidFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // norb reads files whole, from start to end.
    if (mode == FileOpenMode::kRead) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

bool DeleteNarrow(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // The owner's write bit stands in for the read-only attribute.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return false;
    }
    return unlink(path) == 0;
}

bool RemoveFolderNarrow(const char* path) {
    if (rmdir(path) == 0) return true;
    int error = errno;
    struct stat st;
    if (error == ENOTDIR && lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && stat(path, &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        return unlink(path) == 0;
    }
    errno = error;
    return false;
}

constexpr int64_t kUnixEpochIn1601 = 11644473600LL;

FILETIME ToFileTime(int64_t seconds, int64_t nanoseconds) {
    int64_t ticks = (seconds + kUnixEpochIn1601) * 10000000LL + nanoseconds / 100;
    if (ticks < 0) ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<uint32_t>(ticks);
    ft.dwHighDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

bool TimesNarrow(const char* path, FILETIME* creation, FILETIME* access, FILETIME* write) {
    FileHandle fd = OpenNarrow(path, FileOpenMode::kRead);
    if (fd == kInvalidFile) return false;
    int f = static_cast<int>(fd);
    struct statx sx;
    FILETIME c, a, w;
    bool ok = true;
    if (statx(f, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        // Without a birth time the status change time is the nearest stand-in.
        const struct statx_timestamp& born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
        c = ToFileTime(born.tv_sec, born.tv_nsec);
        a = ToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
        w = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    } else {
        // Kernels (or sandboxes) without statx: the plain status has no birth time.
        struct stat st {};
        ok = fstat(f, &st) == 0;
        c = ToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        a = ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
        w = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    close(f);
    if (!ok) return false;
    if (creation) *creation = c;
    if (access) *access = a;
    if (write) *write = w;
    return true;
}

// copy_file_range cannot serve this pair of files: copy through the buffer.
bool CopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == ETXTBSY;
}

int64_t CopyThroughBuffer(int in, int out, int64_t offset, int64_t length, void* scratch, size_t scratchSize) {
    int64_t done = 0;
    while (done < length) {
        size_t want = static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(scratchSize)));
        ssize_t got = pread(in, scratch, want, offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        ssize_t put = 0;
        while (put < got) {
            ssize_t w =
                pwrite(out, static_cast<char*>(scratch) + put, static_cast<size_t>(got - put), offset + done + put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return done + put;
            put += w;
        }
        done += got;
    }
    return done;
}

}  // namespace

bool FsFindEntry(const char* path, uint32_t* attributes) {
    if (!path || !path[0] || path[strlen(path) - 1] == kPathSeparator) return false;
    uint32_t a = 0;
    if (!PathAttributes(AT_FDCWD, path, false, &a)) return false;
    const char* slash = strrchr(path, kPathSeparator);
    *attributes = a | NameAttributes(slash ? slash + 1 : path);
    return true;
}

bool FsFindEntry(const wchar16* path, uint32_t* attributes) {
    return path && FsFindEntry(Narrow(path).c_str(), attributes);
}

FolderHandle FsFolderOpen(const char* folder) {
    DIR* dir = opendir(folder[0] ? folder : ".");
    if (!dir) return nullptr;
    return new Folder{dir};
}

FolderHandle FsFolderOpen(const wchar16* folder) { return FsFolderOpen(Narrow(folder).c_str()); }

bool FsFolderNext(FolderHandle folder, std::string* name, uint32_t* attributes) {
    return NextNarrow(folder, name, attributes);
}

bool FsFolderNext(FolderHandle folder, wstring16* name, uint32_t* attributes) {
    std::string narrow;
    if (!NextNarrow(folder, &narrow, attributes)) return false;
    *name = NarrowToWide(narrow.c_str(), static_cast<ptrdiff_t>(narrow.size()));
    return true;
}

void FsFolderClose(FolderHandle folder) {
    auto* f = static_cast<Folder*>(folder);
    closedir(f->dir);
    delete f;
}

bool FsCreateFolder(const char* path) { return mkdir(path, 0777) == 0; }
bool FsCreateFolder(const wchar16* path) { return FsCreateFolder(Narrow(path).c_str()); }

bool FsRemoveFolder(const char* path) { return RemoveFolderNarrow(path); }
bool FsRemoveFolder(const wchar16* path) { return RemoveFolderNarrow(Narrow(path).c_str()); }

bool FsDeleteFile(const char* path) { return DeleteNarrow(path); }
bool FsDeleteFile(const wchar16* path) { return DeleteNarrow(Narrow(path).c_str()); }

bool FsGetFileTimes(const char* path, FILETIME* creation, FILETIME* access, FILETIME* write) {
    return TimesNarrow(path, creation, access, write);
}

bool FsGetFileTimes(const wchar16* path, FILETIME* creation, FILETIME* access, FILETIME* write) {
    return TimesNarrow(Narrow(path).c_str(), creation, access, write);
}

void FsFileTimeToLocalTime(const FILETIME& time, SYSTEMTIME* local) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / 10000000ULL) - kUnixEpochIn1601);
    ToLocalSystemTime(seconds, static_cast<long>(ticks % 10000000ULL / 10000ULL), local);
}

FileHandle FsOpenFile(const char* path, FileOpenMode mode) { return OpenNarrow(path, mode); }
FileHandle FsOpenFile(const wchar16* path, FileOpenMode mode) { return OpenNarrow(Narrow(path).c_str(), mode); }

bool FsCloseFile(FileHandle file) {
    // Linux releases the descriptor even when close reports an error: never retry.
    return close(static_cast<int>(file)) == 0;
}

int64_t FsFileSize(FileHandle file) {
    struct stat st;
    if (fstat(static_cast<int>(file), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FsSetFileSize(FileHandle file, int64_t size) {
    // Devices and pipes have no length to set: writing to them goes on as to a new file.
    // A file that has the size already is left alone: ext4 flushes a file that was
    // truncated to nothing when it is closed, which would make every new copy wait.
    struct stat st;
    if (fstat(static_cast<int>(file), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size == size)) return true;
    return ftruncate(static_cast<int>(file), size) == 0;
}

bool FsSameFile(FileHandle a, FileHandle b) {
    struct stat sa, sb;
    return fstat(static_cast<int>(a), &sa) == 0 && fstat(static_cast<int>(b), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Linux moves at most 0x7ffff000 bytes per call; larger requests are cut there.
constexpr int64_t kMaxTransfer = 0x7ffff000;

int64_t FsReadAt(FileHandle file, int64_t offset, void* data, int64_t length) {
    for (;;) {
        ssize_t n = pread(static_cast<int>(file), data, static_cast<size_t>(std::min(length, kMaxTransfer)), offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool FsIsHole(FileHandle file, int64_t offset, int64_t length) {
    // SEEK_DATA finds the next data at or after offset; ENXIO means none up to the end.
    off_t data = lseek(static_cast<int>(file), offset, SEEK_DATA);
    return data < 0 ? errno == ENXIO : data >= offset + length;
}

int64_t FsWrite(FileHandle file, const void* data, int64_t length) {
    for (;;) {
        ssize_t n = write(static_cast<int>(file), data, static_cast<size_t>(std::min(length, kMaxTransfer)));
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t FsCopyRange(FileHandle source, FileHandle destination, int64_t offset, int64_t length, void* scratch,
                    size_t scratchSize) {
    int in = static_cast<int>(source);
    int out = static_cast<int>(destination);
    // A range that lies wholly in a hole is not copied: the destination is only
    // extended over it, so sparse files stay sparse.
    struct stat inSt, outSt;
    if (fstat(in, &inSt) == 0 && fstat(out, &outSt) == 0 && S_ISREG(inSt.st_mode) && S_ISREG(outSt.st_mode) &&
        FsIsHole(source, offset, length)) {
        int64_t end = std::min<int64_t>(offset + length, inSt.st_size);
        if (end <= offset) return 0;
        if (outSt.st_size < end && ftruncate(out, end) != 0) return 0;
        return end - offset;
    }
    int64_t done = 0;
    while (done < length) {
        loff_t inOff = offset + done;
        loff_t outOff = inOff;
        ssize_t n =
            copy_file_range(in, &inOff, out, &outOff, static_cast<size_t>(std::min(length - done, kMaxTransfer)), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Some file systems give 0 instead of an error where they cannot copy:
        // the buffer then tells the end of the file from a refusal.
        if (n == 0 || CopyUnsupported(errno)) {
            done += CopyThroughBuffer(in, out, offset + done, length - done, scratch, scratchSize);
        }
        break;
    }
    return done;
}

std::string FsLastErrorText() {
    char text[256];
    return strerror_r(errno, text, sizeof text);
}

}  // namespace norb::detail
