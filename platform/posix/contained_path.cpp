// Folder by folder below the base with openat and O_NOFOLLOW, so no link on the way can
// take a write elsewhere, even one planted while the walk runs. A new file is made with
// O_EXCL under a fresh name and renamed within the same folder descriptor.
#include "platform/contained_path.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norb::detail {

namespace {

// Opens base/parts[0 .. count) as folders, creating missing ones: a descriptor of the last
// one, or -1.
int OpenFolders(const char* base, const std::vector<std::string>& parts, size_t count) {
    int dir = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool FsCreateFoldersBelow(const char* base, const std::vector<std::string>& parts) {
    int dir = OpenFolders(base, parts, parts.size());
    if (dir < 0) return false;
    close(dir);
    return true;
}

FileBelow::~FileBelow() { Discard(); }

bool FileBelow::Create(const char* base, const std::vector<std::string>& parts) {
    Discard();
    if (parts.empty()) return false;
    mFolder = OpenFolders(base, parts, parts.size() - 1);
    if (mFolder < 0) return false;
    mName = parts.back();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = TemporaryName();
        if (name.empty()) break;
        int fd = openat(mFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
