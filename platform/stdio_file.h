// C stdio streams opened by narrow or UTF-16 name.
#pragma once

#include <norb/types.h>

#include <stdio.h>

#include "platform/confined_folder.h"

namespace norb::detail {

// fopen of a UTF-16 path (UTF-8 on POSIX, _wfopen on Windows); null when it cannot be opened.
FILE* OpenStdioFile(const wchar16* path, const char* mode);
// The same for a path in the active code page (UTF-8 on POSIX).
FILE* OpenStdioFile(const char* path, const char* mode);
// True for a file on disk, false for a device, pipe or anything else opened as a stream.
bool StdioIsRegularFile(FILE* file);
// OpenStdioFile for a path that a peer names: opening never waits (a FIFO or device
// with nobody at the other end would hold the caller), and anything but a regular file
// is refused, folders with EISDIR and the rest with ENXIO.
FILE* OpenRegularStdioFile(const wchar16* path, const char* mode);
// The same for a path below folder (any path when it holds none).
FILE* OpenRegularStdioFile(const ConfinedFolder& folder, const wstring16& path, const char* mode);
// The last write time of an open stream's file as a UTC FILETIME (100 ns units since
// 1601); 0 when it cannot be read. Works where the file's name cannot be opened again
// while it is open for writing.
uint64_t StdioWriteTime(FILE* file);
// Size in bytes found by seeking to the end, with the position back at the start; -1 on failure.
int64_t StdioFileSize(FILE* file);
// 64-bit fseek (whence SEEK_SET, SEEK_CUR, SEEK_END) and ftell; false / -1 on failure.
bool StdioSeek(FILE* file, int64_t offset, int whence);
int64_t StdioTell(FILE* file);
// Reserves disk space for the first `bytes` of a file about to be written, leaving its
// size as it is: writing then skips most of the file system's work per block. False
// where the system reserves nothing, which changes nothing either.
bool StdioReserve(FILE* file, uint64_t bytes);
// A write past the process's file size limit then fails with EFBIG instead of ending the
// process (SIGXFSZ), unless the application handles that signal itself. Nothing on Windows.
void IgnoreFileSizeLimitSignal();

}  // namespace norb::detail
