// Absolute path names, as GetFullPathName makes them: a relative path is taken from the
// current folder, and "." and ".." components are resolved in the text alone.
#pragma once

#include <string>

namespace norb::detail {

// False for an empty path, when the current folder is unknown, or when the result would
// not fit a path buffer of 260 characters.
bool FsFullPath(const char* path, std::string* full);

}  // namespace norb::detail
