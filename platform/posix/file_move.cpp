// rename(2) replaces in one step; renameat2 with RENAME_NOREPLACE never replaces, and
// file systems without it get link + unlink for files, which fails on an existing target
// just the same.
#include "platform/file_move.h"

#include "platform/posix/entry_at.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace norb::detail {

bool MoveNoReplaceAt(int fromDir, const char* from, int toDir, const char* to) {
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
    if (linkat(fromDir, from, toDir, to, 0) != 0) return false;
    unlinkat(fromDir, from, 0);
    return true;
}

bool MoveReplacingFileAt(int fromDir, const char* from, int toDir, const char* to) {
    struct stat source, target;
    if (fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (fstatat(toDir, to, &target, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && MoveNoReplaceAt(fromDir, from, toDir, to);
    }
    // rename(2) would put a folder in place of an empty one: only files replace.
    if (!S_ISREG(target.st_mode) || S_ISDIR(source.st_mode)) return false;
    return renameat(fromDir, from, toDir, to) == 0;
}

bool FsMoveNoReplace(const wchar16* from, const wchar16* to) {
    return MoveNoReplaceAt(AT_FDCWD, WideToNarrow(from).c_str(), AT_FDCWD, WideToNarrow(to).c_str());
}

bool FsMoveReplace(const char* from, const char* to) { return rename(from, to) == 0; }

bool FsMoveReplace(const wchar16* from, const wchar16* to) {
    return FsMoveReplace(WideToNarrow(from).c_str(), WideToNarrow(to).c_str());
}

bool FsMoveReplacingFile(const wchar16* from, const wchar16* to) {
    return MoveReplacingFileAt(AT_FDCWD, WideToNarrow(from).c_str(), AT_FDCWD, WideToNarrow(to).c_str());
}

bool FsRealPath(const wchar16* path, wstring16* real) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(WideToNarrow(path).c_str(), nullptr), &free);
    if (!resolved) return false;
    *real = NarrowToWide(resolved.get());
    return true;
}

}  // namespace norb::detail
