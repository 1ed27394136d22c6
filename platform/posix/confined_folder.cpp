// Below a held folder's descriptor: openat2 with RESOLVE_BENEATH in one call where the
// kernel has it, which follows a link only while it stays below the folder; else folder
// by folder with O_NOFOLLOW, where a link anywhere on the way is refused. Either way the
// folder that was opened is the one every path starts from, whatever its name leads to
// later, and an entry is changed through its parent's descriptor.
#include "platform/confined_folder.h"

#include "platform/posix/entry_at.h"
#include "platform/posix/walk_below.h"

#include <errno.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace norb::detail {

namespace {

std::atomic<bool> gWalkOnly{false};
// Learnt at the first call that the kernel refuses: asking again would only cost a call.
std::atomic<bool> gNoOpenat2{false};

// A rename elsewhere on the file system while openat2 resolves ".." makes it give up
// with EAGAIN rather than risk an escape: then it is asked again.
constexpr int kBeneathAttempts = 8;

std::vector<std::string> SplitNames(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string JoinNames(const std::vector<std::string>& names, size_t count) {
    std::string path = ".";
    for (size_t i = 0; i < count; ++i) path += "/" + names[i];
    return path;
}

// The folder of an entry, AT_FDCWD or owned, and the entry's name in it.
struct Entry {
    int folder = AT_FDCWD;
    std::string name;
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
        if (folder >= 0) close(folder);
    }
};

// The first count names below base as a folder: -1 with errno set.
int OpenFolderBelow(int base, const std::vector<std::string>& names, size_t count) {
    if (count == 0) return fcntl(base, F_DUPFD_CLOEXEC, 0);
    int fd = ResolveBeneath(base, names, count, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, true);
    if (fd >= 0 || errno != ENOSYS) return fd;
    return WalkFolders(base, names, count, false);
}

}  // namespace

int ResolveBeneath(int base, const std::vector<std::string>& parts, size_t count, int flags, mode_t mode,
                   bool linksInside) {
    if (gWalkOnly.load() || gNoOpenat2.load()) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    // O_TMPFILE holds O_DIRECTORY's bit: only the whole of it takes a mode.
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | (linksInside ? RESOLVE_NO_MAGICLINKS : RESOLVE_NO_SYMLINKS);
    for (int attempt = 0; attempt < kBeneathAttempts; ++attempt) {
        const long fd = syscall(SYS_openat2, base, JoinNames(parts, count).c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS || errno == EINVAL) {
            gNoOpenat2.store(true);
            errno = ENOSYS;
            return -1;
        }
        if (errno != EAGAIN) return -1;
    }
    return -1;
}

int WalkFolders(int base, const std::vector<std::string>& parts, size_t count, bool create) {
    if (base < 0) return -1;
    int dir = fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; dir >= 0 && i < count; ++i) {
        const char* name = parts[i].c_str();
        int next = -1;
        if (parts[i] == "..") {
            errno = EXDEV;  // out of the folder the walk started from
        } else {
            // Opening first: making a folder locks its parent for writing even when the
            // folder is there, and threads that extract side by side meet on that lock.
            next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && create) {
                if (mkdirat(dir, name, 0777) == 0 || errno == EEXIST) {
                    next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                }
            }
        }
        const int error = errno;
        close(dir);
        errno = error;
        dir = next;
    }
    return dir;
}

void ConfinedFolder::WalkOnly(bool on) { gWalkOnly.store(on); }

ConfinedFolder::ConfinedFolder(const wchar16* folder)
    : mFolder(open(WideToNarrow(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ConfinedFolder::~ConfinedFolder() {
    if (mFolder >= 0) close(mFolder);
}

// What is left behind refuses every call rather than take paths as they are.
ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept : mFolder(other.mFolder) { other.mFolder = -1; }

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
    if (this != &other) {
        if (mFolder >= 0) close(mFolder);
        mFolder = other.mFolder;
        other.mFolder = -1;
    }
    return *this;
}

bool ConfinedFolder::Holds() const { return mFolder >= 0; }

bool ConfinedFolder::Failed() const { return mFolder == -1; }

int ConfinedFolder::Open(const wstring16& relative, int flags, mode_t mode) const {
    const std::string path = WideToNarrow(relative.c_str());
    if (mFolder == AT_FDCWD) return openat(AT_FDCWD, path.c_str(), flags, mode);
    if (mFolder < 0) {
        errno = EBADF;
        return -1;
    }
    const std::vector<std::string> names = SplitNames(path);
    int fd = ResolveBeneath(mFolder, names, names.size(), flags, mode, true);
    if (fd >= 0 || errno != ENOSYS) return fd;
    if (names.empty()) return openat(mFolder, ".", flags | O_NOFOLLOW, mode);
    if (names.back() == "..") {
        errno = EXDEV;
        return -1;
    }
    const int folder = WalkFolders(mFolder, names, names.size() - 1, false);
    if (folder < 0) return -1;
    fd = openat(folder, names.back().c_str(), flags | O_NOFOLLOW, mode);
    const int error = errno;
    close(folder);
    errno = error;
    return fd;
}

namespace {

// The entry at relative below base, its folder opened below base; false (errno set) when
// that folder cannot be reached or relative names no entry.
bool Reach(int base, const wstring16& relative, Entry* entry) {
    const std::string path = WideToNarrow(relative.c_str());
    if (base == AT_FDCWD) {
        entry->name = path;
        if (path.empty()) errno = ENOENT;
        return !path.empty();
    }
    if (base < 0) {
        errno = EBADF;
        return false;
    }
    std::vector<std::string> names = SplitNames(path);
    if (names.empty() || names.back() == "..") {
        errno = EINVAL;
        return false;
    }
    entry->name = names.back();
    entry->folder = OpenFolderBelow(base, names, names.size() - 1);
    return entry->folder >= 0;
}

}  // namespace

ConfinedFolder ConfinedFolder::Folder(const wstring16& relative) const {
    ConfinedFolder folder;
    folder.mFolder = Open(relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

bool ConfinedFolder::Delete(const wstring16& relative) const {
    Entry entry;
    return Reach(mFolder, relative, &entry) && DeleteFileAt(entry.folder, entry.name.c_str());
}

bool ConfinedFolder::CreateFolder(const wstring16& relative) const {
    Entry entry;
    return Reach(mFolder, relative, &entry) && mkdirat(entry.folder, entry.name.c_str(), 0777) == 0;
}

bool ConfinedFolder::RemoveFolder(const wstring16& relative) const {
    Entry entry;
    return Reach(mFolder, relative, &entry) && RemoveFolderAt(entry.folder, entry.name.c_str());
}

bool ConfinedFolder::Move(const wstring16& from, const wstring16& to, bool replaceFile) const {
    Entry source, target;
    if (!Reach(mFolder, from, &source) || !Reach(mFolder, to, &target)) return false;
    const int fromDir = source.folder, toDir = target.folder;
    return replaceFile ? MoveReplacingFileAt(fromDir, source.name.c_str(), toDir, target.name.c_str())
                       : MoveNoReplaceAt(fromDir, source.name.c_str(), toDir, target.name.c_str());
}

bool ConfinedFolder::HoldsSameAs(const ConfinedFolder& other) const {
    struct stat a, b;
    return Holds() && other.Holds() && fstat(mFolder, &a) == 0 && fstat(other.mFolder, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FolderHandle ConfinedFolder::List() const {
    if (mFolder < 0 && mFolder != AT_FDCWD) return nullptr;
    return FolderOpenAt(mFolder);
}

}  // namespace norb::detail
