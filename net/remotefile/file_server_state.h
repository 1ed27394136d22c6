// What a CSocketFileServer keeps beyond its published members. It is the object that the
// server's path-rule pointer names, so that the server's layout stays as published.
#pragma once

#include "net/remotefile/file_access.h"
#include "net/remotefile/long_work.h"
#include "net/remotefile/server_paths.h"

#include <atomic>
#include <cstdint>

namespace norb::detail {

struct FileServerState : ServerPathRules {
    // Open files one client may hold: every open takes a descriptor of the server's process.
    std::atomic<uint32_t> maxOpenFilesPerClient{64};
    // Digests, listings and recursive removals: four threads, one job running per client
    // and sixteen more waiting.
    LongWork longWork{4, 16};
    FileAccessPolicy access;
    // The last SetRootFolder failed: Create refuses to start until one succeeds.
    std::atomic<bool> rootFailed{false};
};

}  // namespace norb::detail
