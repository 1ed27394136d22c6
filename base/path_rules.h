// How local path texts are read on the platform norb is built for: the separator, the
// longest path, and what makes a path absolute or a root. Windows paths may start with a
// drive ("C:") and take "\" and "/" both; POSIX paths take "/" only. Plain text rules,
// so every layer may use them.
#pragma once

#include <norb/types.h>

#include <stddef.h>

namespace norb::detail {

#if defined(_WIN32)
constexpr bool kDrivePaths = true;
constexpr char kPathSeparator = '\\';
#else
constexpr bool kDrivePaths = false;
constexpr char kPathSeparator = '/';
#endif

// Longest path a caller buffer holds, terminator included.
constexpr size_t kMaxPathChars = 260;

// A folder separator of local paths: "/" everywhere, "\" too where paths have drives.
template <typename Ch>
constexpr bool IsLocalSeparator(Ch c) {
    return c == Ch('/') || (kDrivePaths && c == Ch('\\'));
}

// The length of the drive ("C:") a local path text starts with: 0 without one, always 0
// where paths have no drives.
template <typename Ch>
size_t DrivePrefixLength(const Ch* path, size_t length) {
    return kDrivePaths && length >= 2 && path[1] == Ch(':') ? 2 : 0;
}

// A path that needs no base folder: where paths have drives, one with a colon anywhere;
// otherwise one that starts with the separator.
template <typename Ch>
bool IsAbsolutePath(const Ch* path) {
    if (!path) return false;
    if constexpr (kDrivePaths) {
        for (; *path; ++path) {
            if (*path == Ch(':')) return true;
        }
        return false;
    } else {
        return path[0] == Ch(kPathSeparator);
    }
}

// A path that names nothing but a file-system root: "C:" or "C:\" where paths have
// drives, a run of separators otherwise.
template <typename Ch>
bool IsRootPath(const Ch* path) {
    if (!path || !path[0]) return false;
    if constexpr (kDrivePaths) {
        size_t n = 0;
        while (path[n]) ++n;
        return path[n - 1] == Ch(':') || (n >= 2 && path[n - 1] == Ch('\\') && path[n - 2] == Ch(':'));
    } else {
        for (; *path; ++path) {
            if (*path != Ch(kPathSeparator)) return false;
        }
        return true;
    }
}

}  // namespace norb::detail
