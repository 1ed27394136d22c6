// rename(2) replaces in one step; renameat2 with RENAME_NOREPLACE never replaces, and
// file systems without it get link + unlink for files, which fails on an existing target
// just the same.
#include "platform/file_move.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace norb::detail {

bool FsMoveNoReplace(const wchar16* from, const wchar16* to) {
    const std::string a = WideToNarrow(from), b = WideToNarrow(to);
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (lstat(a.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (link(a.c_str(), b.c_str()) != 0) return false;
    unlink(a.c_str());
    return true;
}

bool FsMoveReplace(const char* from, const char* to) { return rename(from, to) == 0; }

bool FsMoveReplace(const wchar16* from, const wchar16* to) {
    return FsMoveReplace(WideToNarrow(from).c_str(), WideToNarrow(to).c_str());
}

bool FsMoveReplacingFile(const wchar16* from, const wchar16* to) {
    const std::string a = WideToNarrow(from), b = WideToNarrow(to);
    struct stat source, target;
    if (lstat(a.c_str(), &source) != 0) return false;
    if (lstat(b.c_str(), &target) != 0) return errno == ENOENT && FsMoveNoReplace(from, to);
    // rename(2) would put a folder in place of an empty one: only files replace.
    if (!S_ISREG(target.st_mode) || S_ISDIR(source.st_mode)) return false;
    return FsMoveReplace(a.c_str(), b.c_str());
}

bool FsRealPath(const wchar16* path, wstring16* real) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(WideToNarrow(path).c_str(), nullptr), &free);
    if (!resolved) return false;
    *real = NarrowToWide(resolved.get());
    return true;
}

}  // namespace norb::detail
