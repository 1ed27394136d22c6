// Existence tests for both widths, looked up as a folder search finds them.
#pragma once

#include "platform/file_system.h"

namespace norb::detail {

template <typename Ch>
bool EntryExists(const Ch* path) {
    uint32_t attributes = 0;
    return path && FsFindEntry(path, &attributes);
}

template <typename Ch>
bool FolderExists(const Ch* path) {
    uint32_t attributes = 0;
    return path && FsFindEntry(path, &attributes) && (attributes & kFileAttrFolder);
}

}  // namespace norb::detail
