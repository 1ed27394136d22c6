// Below the base with openat2 in one call where the folders are there, else folder by
// folder with openat and O_NOFOLLOW; either way no link on the way can take a write
// elsewhere, even one planted while the walk runs. A new file is made without a name
// (O_TMPFILE) and linked to its own when nothing has that name: one change to the folder,
// where a create and a rename take its lock twice and threads that extract side by side
// queue on it. Otherwise it is made with O_EXCL under a fresh name and renamed within the
// same folder descriptor.
#include "platform/contained_path.h"

#include "platform/posix/walk_below.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norb::detail {

namespace {

// Opens base/parts[0 .. count) as folders, creating missing ones: a descriptor of the last
// one, or -1. No link on the way is followed.
int OpenFolders(int base, const std::vector<std::string>& parts, size_t count) {
    if (base < 0) return -1;
    int dir = ResolveBeneath(base, parts, count, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, false);
    if (dir >= 0) return dir;
    // Part by part, which also makes what is missing and serves kernels without openat2.
    return WalkFolders(base, parts, count, true);
}

// Attempts at a free temporary name; a clash of 48 random bits is already rare.
constexpr int kNameAttempts = 8;

// An unnamed file gets its name through /proc (linkat with AT_EMPTY_PATH needs a
// capability); without /proc files are made with names.
bool CanNameUnnamedFiles() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Renames from to to in folder, replacing what has the name, or without replace failing
// with EEXIST when something has it.
bool RenameIn(int folder, const char* from, const char* to, bool replace) {
    if (replace) return renameat(folder, from, folder, to) == 0;
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a link fails on a taken name just the same.
    if (linkat(folder, from, folder, to, 0) != 0) return false;
    unlinkat(folder, from, 0);
    return true;
}

// Gives the unnamed file fd the name in folder; false with errno set (EEXIST: taken).
bool LinkUnnamed(int fd, int folder, const char* name) {
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

ContainedBase::ContainedBase(const char* path) : mFolder(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ContainedBase::~ContainedBase() {
    if (mFolder >= 0) close(mFolder);
}

std::string ContainedBase::Reach(const std::string& name) const {
    return "/proc/self/fd/" + std::to_string(mFolder) + "/" + name;
}

bool FsCreateFoldersBelow(const ContainedBase& base, const std::vector<std::string>& parts) {
    int dir = OpenFolders(base.Descriptor(), parts, parts.size());
    if (dir < 0) return false;
    close(dir);
    return true;
}

FileBelow::~FileBelow() { Discard(); }

template <typename Make>
bool FileBelow::MakeUnderTemporaryName(Make make) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryName();
        if (name.empty()) return false;
        if (make(name.c_str())) {
            mTemporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool FileBelow::Create(const ContainedBase& base, const std::vector<std::string>& parts) {
    Discard();
    if (parts.empty()) return false;
    mFolder = OpenFolders(base.Descriptor(), parts, parts.size() - 1);
    if (mFolder < 0) return false;
    mName = parts.back();
    if (CanNameUnnamedFiles()) {
        // File systems without unnamed files refuse them (EOPNOTSUPP, EISDIR).
        int fd = openat(mFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            mFile = fd;
            mUnnamed = true;
            return true;
        }
    }
    if (MakeUnderTemporaryName([&](const char* name) {
            int fd = openat(mFolder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) mFile = fd;
            return fd >= 0;
        })) {
        return true;
    }
    Discard();
    return false;
}

bool FileBelow::Place(bool replace) {
    if (mFile == kInvalidFile) return false;
    if (mUnnamed) return PlaceUnnamed(replace);
    bool closed = FsCloseFile(mFile);
    mFile = kInvalidFile;
    if (!closed || !RenameIn(mFolder, mTemporary.c_str(), mName.c_str(), replace)) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    mTemporary.clear();
    Discard();
    return true;
}

bool FileBelow::PlaceUnnamed(bool replace) {
    if (LinkUnnamed(mFile, mFolder, mName.c_str())) {
        // A close that reports a write failed late takes the name back.
        bool closed = FsCloseFile(mFile);
        mFile = kInvalidFile;
        const int error = errno;
        if (!closed) unlinkat(mFolder, mName.c_str(), 0);
        Discard();
        errno = error;
        return closed;
    }
    // Something has the name: a temporary name first, then a rename over it, as for a
    // file made with a name; without replace the name stays what it is.
    if (!replace || errno != EEXIST ||
        !MakeUnderTemporaryName([&](const char* name) { return LinkUnnamed(mFile, mFolder, name); })) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    mUnnamed = false;
    return Place(true);
}

void FileBelow::Discard() {
    if (mFile != kInvalidFile) FsCloseFile(mFile);
    mFile = kInvalidFile;
    if (mFolder >= 0) {
        if (!mTemporary.empty()) unlinkat(mFolder, mTemporary.c_str(), 0);
        close(mFolder);
    }
    mFolder = -1;
    mUnnamed = false;
    mTemporary.clear();
    mName.clear();
}

}  // namespace norb::detail
