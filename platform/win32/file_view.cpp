// A file mapping as large as the view: making it extends the file, whose clusters NTFS
// takes at once. The view keeps the mapping alive once its handle is closed.
#include "platform/file_view.h"

#include <windows.h>

namespace norb::detail {

void* FsMapForWrite(FileHandle file, int64_t size) {
    if (size <= 0) return nullptr;
    HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file), nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(static_cast<uint64_t>(size) >> 32),
                                        static_cast<DWORD>(static_cast<uint64_t>(size)), nullptr);
    if (!mapping) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
    CloseHandle(mapping);
    return view;
}

void FsUnmapView(void* view, int64_t) {
    if (view) UnmapViewOfFile(view);
}

}  // namespace norb::detail
