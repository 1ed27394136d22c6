// Clearing away the temporary files that killed copies left behind.
#pragma once

#include <norb/types.h>

#include "platform/confined_folder.h"
#include "platform/text_convert.h"

namespace norb::detail {

// A killed copy leaves its temporary file behind. Removes the temporary-named files in
// folder (the current folder when empty) whose last write is more than a day before now,
// except keep: one untouched for that long is nobody's work in progress, since a running
// copy writes its file with every block. now is a FILETIME value (100 ns units) taken from
// a file just written in that folder, so that both times come from the same clock.
void RemoveStaleTemps(const wstring16& folder, const wstring16& keep, uint64_t now);
// The same in a held folder, whose path folderText names it in messages; keepName is a
// name in it.
void RemoveStaleTemps(const ConfinedFolder& folder, const wstring16& folderText, const wstring16& keepName,
                      uint64_t now);
// The last write time of the file at path as a FILETIME value; 0 when it cannot be read.
uint64_t LastWriteTime(const wchar16* path);

}  // namespace norb::detail
