// The user's configuration folder of the tool (its certificate, the servers it knows) and
// the file checks that keep secrets there private. POSIX and Windows each have their file
// behind it.
#pragma once

#include <string>

namespace norbtool {

// NORB_CONFIG_DIR when set, else $XDG_CONFIG_HOME/norb or ~/.config/norb (POSIX) or
// %APPDATA%\norb (Windows); made when missing, readable by the user only on POSIX.
// Throws ToolError.
std::string UserConfigFolder();

// Why others than the user may read the file ("permissions 0644"), or "" when they may
// not. POSIX only: on Windows a file's access list is left to the system's defaults.
// Throws ToolError when the file cannot be looked at.
std::string OpenToOthers(const std::string& path);

// Puts from in place of to in one step (to may exist). Throws ToolError.
void ReplaceFile(const std::string& from, const std::string& to);

}  // namespace norbtool
