// fallocate, not posix_fallocate: where the file system cannot take the room at once,
// glibc's fallback writes zeros block by block, which costs what the view saves.
#include "platform/file_view.h"

#include <fcntl.h>
#include <sys/mman.h>

namespace norb::detail {

void* FsMapForWrite(FileHandle file, int64_t size) {
    if (size <= 0 || fallocate(static_cast<int>(file), 0, 0, size) != 0) return nullptr;
    void* view =
        mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(file), 0);
    return view == MAP_FAILED ? nullptr : view;
}

void FsUnmapView(void* view, int64_t size) {
    if (view) munmap(view, static_cast<size_t>(size));
}

}  // namespace norb::detail
