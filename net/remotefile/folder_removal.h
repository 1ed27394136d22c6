// Emptying a folder for a peer: the whole tree below it, reached through held folders.
#pragma once

#include "platform/confined_folder.h"

#include <atomic>

namespace norb::detail {

// Removes every file and folder inside folder, at every depth, as RemoveFileW with
// folders and recursion does: read-only files stay (and so do the folders that hold
// them), a link is removed and never followed, the folder itself stays. Each sub-folder
// is held while it is emptied, so that a link or rename made meanwhile cannot take the
// removal out of the tree. A set cancelled flag ends it early.
void RemoveFolderContents(const ConfinedFolder& folder, const std::atomic<bool>& cancelled);

}  // namespace norb::detail
