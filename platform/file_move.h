// Moving a file or folder to a new name, and finding the real path behind a name.
#pragma once

#include <norb/types.h>

#include "platform/text_convert.h"

namespace norb::detail {

// Renames from to to on the same volume as MoveFileW does: an existing to is never
// replaced. False when the move did not happen.
bool FsMoveNoReplace(const wchar16* from, const wchar16* to);
// Renames from to to on the same volume in one step, replacing a file to that exists:
// whoever opens to finds the old file or the new one, never neither. False (with the
// system's reason for FsLastErrorText) when the move did not happen.
bool FsMoveReplace(const wchar16* from, const wchar16* to);
bool FsMoveReplace(const char* from, const char* to);
// Renames from to to on the same volume in one step, replacing a regular file that is
// there already; anything else at to (a folder, a link, a device) is never replaced.
// False when the move did not happen.
bool FsMoveReplacingFile(const wchar16* from, const wchar16* to);
// The absolute path of an existing entry with every symbolic link, "." and ".." resolved;
// false when it does not exist or a link in it leads nowhere.
bool FsRealPath(const wchar16* path, wstring16* real);

}  // namespace norb::detail
