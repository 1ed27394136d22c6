// Reaching below a folder's descriptor: what the confined folders and the unzipper's
// contained paths share.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace norb::detail {

// openat2 of base/parts[0 .. count) with RESOLVE_BENEATH: nothing above base is reached, and
// links are followed only where they stay below it (linksInside) or not at all.
// -1 with errno set; ENOSYS where the kernel has no openat2, or walks are forced.
int ResolveBeneath(int base, const std::vector<std::string>& parts, size_t count, int flags, mode_t mode,
                   bool linksInside);
// base/parts[0 .. count) folder by folder with O_NOFOLLOW, each part a real folder, made
// where missing with create: a descriptor of the last one, or -1.
int WalkFolders(int base, const std::vector<std::string>& parts, size_t count, bool create);

}  // namespace norb::detail
