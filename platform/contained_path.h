// Creating folders and files below a base folder without ever leaving it: every folder
// between the base and the new entry must be a real folder, never a link, and the new
// file itself is never reached through a link. Extraction of archives made by others
// depends on this, since a link planted under the target folder must not redirect a
// write to somewhere else.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace norb::detail {

// Creates base/parts[0]/parts[1]/... folder by folder where missing. False when a part
// exists as something other than a real folder, or when a folder cannot be made.
bool FsCreateFoldersBelow(const char* base, const std::vector<std::string>& parts);
// Creates the folders parts[0 .. n-2] as above, then creates the file parts[n-1] (or
// empties it when it exists) and opens it for writing. kInvalidFile on failure, also when
// the file's name is a link.
FileHandle FsCreateFileBelow(const char* base, const std::vector<std::string>& parts);

}  // namespace norb::detail
