// The one file copy of norb: CopyFileWithCallback and the folder tree copy use it.
#pragma once

#include <norb/system.h>

#include <algorithm>
#include <memory>

#include "platform/file_system.h"

namespace norb::detail {

constexpr int64_t kCopyChunk = 0x100000;

// Copies source over destination (created or replaced) in 1 MiB chunks, telling the
// listener (may be null) before the first chunk and after each one. A failed copy
// leaves the partial destination; a source that is the destination itself is refused
// before anything is truncated.
template <typename Ch>
bool CopyFileContent(const Ch* source, const Ch* destination, IFileCopyProgressListener* listener, uint64_t userValue) {
    if (!source || !destination) return false;
    FileHandle in = FsOpenFile(source, FileOpenMode::kRead);
    if (in == kInvalidFile) return false;
    FileHandle out = FsOpenFile(destination, FileOpenMode::kWrite);
    if (out == kInvalidFile) {
        FsCloseFile(in);
        return false;
    }
    bool ok = !FsSameFile(in, out) && FsSetFileSize(out, 0);
    int64_t size = ok ? FsFileSize(in) : -1;
    int64_t copied = 0;
    if (size > 0) {
        std::unique_ptr<uint8_t[]> scratch(new uint8_t[kCopyChunk]);
        if (listener) listener->OnFileCopyProgress(userValue, 0, size);
        while (copied < size) {
            int64_t chunk = std::min(kCopyChunk, size - copied);
            if (FsCopyRange(in, out, copied, chunk, scratch.get(), kCopyChunk) != chunk) break;
            copied += chunk;
            if (listener) listener->OnFileCopyProgress(userValue, copied, size);
        }
    }
    FsCloseFile(in);
    bool closed = FsCloseFile(out);
    return size >= 0 && copied == size && closed;
}

}  // namespace norb::detail
