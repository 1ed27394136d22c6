// Listing a folder through a handle of it rather than its path.
#pragma once

#include "platform/file_system.h"

namespace norb::detail {

// The entries of the folder open as folder (a handle with FILE_LIST_DIRECTORY access for
// synchronous reads, which the listing takes over and FsFolderClose closes), as
// FsFolderOpen gives them, whatever the length of the folder's path.
FolderHandle FolderOpenHandle(void* folder);

}  // namespace norb::detail
