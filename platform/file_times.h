// Modification times of files and folders, and local calendar time to UTC, for the
// archive code: zip entries carry the local time of their file, and extracted files
// get it back.
#pragma once

#include <norb/types.h>

#include "platform/file_system.h"

namespace norb::detail {

// Last write time (UTC) of a file or folder; a link is followed.
bool FsGetWriteTime(const char* path, FILETIME* write);
// Sets the last write time of an open file (and its creation time where the system keeps
// one that may be set); the last access time stays as it is.
bool FsSetWriteTime(FileHandle file, const FILETIME& write);
// The same for an existing file named by path.
bool FsSetWriteTime(const char* path, const FILETIME& write);
// A local calendar time as a UTC FILETIME; false for a time the calendar does not have.
bool FsLocalTimeToFileTime(const SYSTEMTIME& local, FILETIME* utc);

}  // namespace norb::detail
