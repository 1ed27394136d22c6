// A file written in place through a view of its bytes in memory, for output made in one
// piece: the system's page cache takes the bytes directly, with no buffer of the
// process's own in between and no copy.
#pragma once

#include <stdint.h>

#include "platform/file_system.h"

namespace norb::detail {

// A writable view of the first size bytes (size > 0) of a file opened for reading and
// writing. The file is first given that size with its room on disk taken, so that no
// write through the view meets a full disk. Null when the system, the file system or the
// handle allow none: the caller then writes as usual.
void* FsMapForWrite(FileHandle file, int64_t size);
// Ends a view of FsMapForWrite; the bytes written stay the file's.
void FsUnmapView(void* view, int64_t size);

}  // namespace norb::detail
