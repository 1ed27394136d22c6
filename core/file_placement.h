// The one way norb writes a file that must appear whole or not at all: the bytes go to a
// file of its own beside the target, made under a fresh name that nobody else's file or
// link can hold, which then takes the target's name in one step.
#pragma once

#include <norb/types.h>

#include "platform/text_convert.h"

#include <stdio.h>

namespace norb::detail {

// Makes an empty file beside target, named target + "." + 12 random hex digits + suffix,
// exclusively (a name that is taken, a link included, is never used), and opens it for
// reading and writing. Null on failure, with the system's reason for FsLastErrorText;
// *tempPath gets the name either way. An empty target names no place and fails.
FILE* CreateFileBeside(const wstring16& target, const char* suffix, wstring16* tempPath);

// Gives temp the target's name in one step. With replace an existing file there is
// replaced (whoever opens target finds the old file or the new one, never neither);
// without, the move happens only where target does not exist. False when it did not
// happen; temp is then still there.
bool PlaceFile(const wstring16& temp, const wstring16& target, bool replace);

}  // namespace norb::detail
