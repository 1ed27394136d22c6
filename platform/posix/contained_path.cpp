// Below the base with openat2 in one call where the folders are there, else folder by
// folder with openat and O_NOFOLLOW; either way no link on the way can take a write
// elsewhere, even one planted while the walk runs. A new file is made with O_EXCL under a
// fresh name and renamed within the same folder descriptor.
#include "platform/contained_path.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace norb::detail {

namespace {

// base/parts[0 .. count) in one call where the system has openat2: no link on the way
// followed, nothing above base reached. -1 when one is missing, or the system walks no
// such paths.
int OpenExistingFolders(int base, const std::vector<std::string>& parts, size_t count) {
    std::string path = ".";
    for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, base, path.c_str(), &how, sizeof how));
}

// Opens base/parts[0 .. count) as folders, creating missing ones: a descriptor of the last
// one, or -1.
int OpenFolders(int base, const std::vector<std::string>& parts, size_t count) {
    if (base < 0) return -1;
    int dir = OpenExistingFolders(base, parts, count);
    if (dir >= 0) return dir;
    // Part by part, which also makes what is missing and serves systems without openat2.
    dir = fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; dir >= 0 && i < count; ++i) {
        const char* name = parts[i].c_str();
        // Opening first: making a folder locks its parent for writing even when the
        // folder is there, and threads that extract side by side meet on that lock.
        int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (mkdirat(dir, name, 0777) == 0 || errno == EEXIST) {
                next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
        }
        close(dir);
        dir = next;
    }
    return dir;
}

// Attempts at a free temporary name; a clash of 48 random bits is already rare.
constexpr int kNameAttempts = 8;

}  // namespace

ContainedBase::ContainedBase(const char* path) : mFolder(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ContainedBase::~ContainedBase() {
    if (mFolder >= 0) close(mFolder);
}

bool FsCreateFoldersBelow(const ContainedBase& base, const std::vector<std::string>& parts) {
    int dir = OpenFolders(base.Descriptor(), parts, parts.size());
    if (dir < 0) return false;
    close(dir);
    return true;
}

FileBelow::~FileBelow() { Discard(); }

bool FileBelow::Create(const ContainedBase& base, const std::vector<std::string>& parts) {
    Discard();
    if (parts.empty()) return false;
    mFolder = OpenFolders(base.Descriptor(), parts, parts.size() - 1);
    if (mFolder < 0) return false;
    mName = parts.back();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryName();
        if (name.empty()) break;
        int fd = openat(mFolder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            mFile = fd;
            mTemporary = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    Discard();
    return false;
}

bool FileBelow::Place() {
    if (mFile == kInvalidFile) return false;
    bool closed = FsCloseFile(mFile);
    mFile = kInvalidFile;
    if (!closed || renameat(mFolder, mTemporary.c_str(), mFolder, mName.c_str()) != 0) {
        Discard();
        return false;
    }
    mTemporary.clear();
    Discard();
    return true;
}

void FileBelow::Discard() {
    if (mFile != kInvalidFile) FsCloseFile(mFile);
    mFile = kInvalidFile;
    if (mFolder >= 0) {
        if (!mTemporary.empty()) unlinkat(mFolder, mTemporary.c_str(), 0);
        close(mFolder);
    }
    mFolder = -1;
    mTemporary.clear();
    mName.clear();
}

}  // namespace norb::detail
