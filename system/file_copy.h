// The one file copy of norb: CopyFileWithCallback and the folder tree copy use it.
#pragma once

#include <norb/system.h>

#include <algorithm>
#include <memory>

#include "platform/file_system.h"
#include "platform/last_error.h"

namespace norb::detail {

constexpr int64_t kCopyChunk = 0x100000;

// Copies source over destination (created or replaced) in 1 MiB chunks, telling the
// listener (may be null) before the first chunk and after each one. A failed copy
// leaves the partial destination and sets the last error; a source that is the
// destination itself is refused before anything is truncated.
template <typename Ch>
bool CopyFileContent(const Ch* source, const Ch* destination, IFileCopyProgressListener* listener, uint64_t userValue) {
    if (!source || !destination)
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "copy file", source, "no source or destination");
    FileHandle in = FsOpenFile(source, FileOpenMode::kRead);
    if (in == kInvalidFile) return RecordSystemFailure("open file", source);
    FileHandle out = FsOpenFile(destination, FileOpenMode::kWrite);
    if (out == kInvalidFile) {
        RecordSystemFailure("create file", destination);
        FsCloseFile(in);
        return false;
    }
    bool ok = !FsSameFile(in, out) ||
              RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "copy file", source, "source and destination are one file");
    ok = ok && (FsSetFileSize(out, 0) || RecordSystemFailure("truncate file", destination));
    int64_t size = ok ? FsFileSize(in) : -1;
    if (ok && size < 0) ok = RecordSystemFailure("size of file", source);
    int64_t copied = 0;
    if (size > 0) {
        std::unique_ptr<uint8_t[]> scratch(new uint8_t[kCopyChunk]);
        if (listener) listener->OnFileCopyProgress(userValue, 0, size);
        while (copied < size) {
            int64_t chunk = std::min(kCopyChunk, size - copied);
            // A source that shrank stops the copy without a system error.
            ClearSystemError();
            if (FsCopyRange(in, out, copied, chunk, scratch.get(), kCopyChunk) != chunk) {
                ok = RecordSystemFailure("copy file", destination);
                break;
            }
            copied += chunk;
            if (listener) listener->OnFileCopyProgress(userValue, copied, size);
        }
    }
    FsCloseFile(in);
    if (!FsCloseFile(out) && ok) ok = RecordSystemFailure("close file", destination);
    return ok;
}

}  // namespace norb::detail
