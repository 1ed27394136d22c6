// Folder by folder below the base with openat and O_NOFOLLOW, so no link on the way can
// take a write elsewhere, even one planted while the walk runs.
#include "platform/contained_path.h"

#include <errno.h>
#include <fcntl.h>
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
        if (mkdirat(dir, name, 0777) != 0 && errno != EEXIST) {
            close(dir);
            return -1;
        }
        int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    return dir;
}

}  // namespace

bool FsCreateFoldersBelow(const char* base, const std::vector<std::string>& parts) {
    int dir = OpenFolders(base, parts, parts.size());
    if (dir < 0) return false;
    close(dir);
    return true;
}

FileHandle FsCreateFileBelow(const char* base, const std::vector<std::string>& parts) {
    if (parts.empty()) return kInvalidFile;
    int dir = OpenFolders(base, parts, parts.size() - 1);
    if (dir < 0) return kInvalidFile;
    // O_NONBLOCK keeps a planted FIFO from blocking the open; a non-file is refused.
    int fd = openat(dir, parts.back().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    close(dir);
    if (fd < 0) return kInvalidFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return kInvalidFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace norb::detail
