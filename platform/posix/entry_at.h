// The entry calls of norb relative to a folder descriptor, AT_FDCWD for the current
// folder: the calls by path and those below a held folder are the same calls.
#pragma once

#include "platform/file_system.h"

namespace norb::detail {

// FsDeleteFile, FsRemoveFolder, FsMoveNoReplace and FsMoveReplacingFile for name in dir.
bool DeleteFileAt(int dir, const char* name);
bool RemoveFolderAt(int dir, const char* name);
bool MoveNoReplaceAt(int fromDir, const char* from, int toDir, const char* to);
bool MoveReplacingFileAt(int fromDir, const char* from, int toDir, const char* to);
// The entries of the folder open as dir (which stays the caller's), as FsFolderOpen
// gives them; null when it cannot be read.
FolderHandle FolderOpenAt(int dir);

}  // namespace norb::detail
