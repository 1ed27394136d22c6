// Path texts of the archive classes: the split and join of local paths, and the
// conversion between local paths and zip entry names.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "base/path_rules.h"

namespace norb::detail {

// Characters a path may have before its terminator.
constexpr size_t kArchivePathText = kMaxPathChars - 1;

// A local path in its four parts, as the C library's _splitpath gives them: drive
// ("C:", never on POSIX), folder up to its last separator, base name up to the last dot
// of the final component, extension from that dot on.
struct PathParts {
    std::string drive;
    std::string folder;
    std::string base;
    std::string extension;
};
PathParts SplitLocalPath(const char* path);
// drive + folder (with a separator added when missing) + base + extension (with a dot
// added when missing), as _makepath does.
std::string JoinLocalPath(const std::string& drive, const std::string& folder, const std::string& base,
                          const std::string& extension);
// The final component of a local path.
std::string FinalComponent(const char* path);
// folder + separator (unless folder is empty or ends with one) + name.
std::string JoinLocalName(const std::string& folder, const std::string& name);

// text begins with prefix, ASCII letters compared without case and "/" and "\" taken as
// one separator where both separate.
bool StartsWithNoCase(const char* text, const char* prefix);
bool EqualNoCase(const std::string& a, const std::string& b);

// The stored form of a name built from local path text: "/" as separator, without a
// drive, leading separators or empty parts (a zip entry name is always relative).
std::string ToEntryName(const std::string& localName);
// The components of a stored entry name, "/" and "\" both separating; empty and "."
// components dropped. False when the name is absolute, carries a drive or has a ".."
// component: such a name would reach outside the folder it is extracted into.
bool SplitEntryName(const char* name, std::vector<std::string>* parts);

}  // namespace norb::detail
