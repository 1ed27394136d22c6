// Files and folders of the operating system, behind one interface shaped after the
// Windows calls (FindFirstFile, CreateFile, ReadFile, CreateDirectory...). Every path
// comes in both widths: narrow text in the active code page and UTF-16.
#pragma once

#include <norb/types.h>

#include <stdint.h>

#include <string>

#include "platform/text_convert.h"

namespace norb::detail {

// ---------------------------------------------------------------- entries

// Entry attributes, with the values Windows gives them.
constexpr uint32_t kFileAttrHidden = 0x2;
constexpr uint32_t kFileAttrFolder = 0x10;
// The entry is a symbolic link (a reparse point on Windows); the other bits describe
// what it points to.
constexpr uint32_t kFileAttrLink = 0x400;

// Looks one path up as FindFirstFile does: false when nothing is there. A path that ends
// with the separator and a bare root are not found. A dangling link is found as a file.
bool FsFindEntry(const char* path, uint32_t* attributes);
bool FsFindEntry(const wchar16* path, uint32_t* attributes);

// Enumerates the entries of a folder, "." and ".." included, in the file system's order
// (FindFirstFile on "folder\*.*", FindNextFile, FindClose). An empty folder text means
// the current folder. Open gives null when the folder cannot be enumerated.
using FolderHandle = void*;
FolderHandle FsFolderOpen(const char* folder);
FolderHandle FsFolderOpen(const wchar16* folder);
// The next entry's name and attributes; false once there are no more.
bool FsFolderNext(FolderHandle folder, std::string* name, uint32_t* attributes);
bool FsFolderNext(FolderHandle folder, wstring16* name, uint32_t* attributes);
void FsFolderClose(FolderHandle folder);

// Creates one folder; its parent must exist.
bool FsCreateFolder(const char* path);
bool FsCreateFolder(const wchar16* path);
// Removes an empty folder, or a link to a folder (never what it points to).
bool FsRemoveFolder(const char* path);
bool FsRemoveFolder(const wchar16* path);
// Deletes a file. Read-only files stay (on POSIX: files whose owner may not write them),
// as do folders.
bool FsDeleteFile(const char* path);
bool FsDeleteFile(const wchar16* path);

// Creation, last access and last write times of a file opened for reading (folders
// are refused), as UTC FILETIME values. Each out pointer may be null.
bool FsGetFileTimes(const char* path, FILETIME* creation, FILETIME* access, FILETIME* write);
bool FsGetFileTimes(const wchar16* path, FILETIME* creation, FILETIME* access, FILETIME* write);
// A UTC FILETIME as local calendar time.
void FsFileTimeToLocalTime(const FILETIME& time, SYSTEMTIME* local);

// ---------------------------------------------------------------- file contents

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

enum class FileOpenMode {
    kRead,              // existing file, reading; folders are refused
    kWrite,             // created when missing, kept otherwise; the caller truncates
    kAppend,            // created when missing, kept; every write goes to the end
    kCreateNew,         // created for reading and writing; fails when the name is taken, a
                        // link included
    kCreateNewPrivate,  // kCreateNew, readable by the user only (POSIX: mode 0600; Windows:
                        // the folder's access rules)
};

// kInvalidFile on failure; FsLastErrorText then tells why.
FileHandle FsOpenFile(const char* path, FileOpenMode mode);
FileHandle FsOpenFile(const wchar16* path, FileOpenMode mode);
// False (and nothing closed twice) on failure: a write may only fail here.
bool FsCloseFile(FileHandle file);
// Size in bytes, -1 on failure.
int64_t FsFileSize(FileHandle file);
// Cuts or extends the file to size bytes; devices and pipes, which have no length, stay
// as they are.
bool FsSetFileSize(FileHandle file, int64_t size);
// True when both handles are open on the same file.
bool FsSameFile(FileHandle a, FileHandle b);
// One read at offset (the file position is not used): the bytes read, 0 at the end of
// the file, -1 on failure. It may read fewer bytes than asked.
int64_t FsReadAt(FileHandle file, int64_t offset, void* data, int64_t length);
// One write at the file position (at the end in kAppend mode): the bytes written, -1 on
// failure. It may write fewer bytes than asked.
int64_t FsWrite(FileHandle file, const void* data, int64_t length);
// True when the file system knows that the file holds no data in [offset, offset +
// length): a hole, which reads as zeros. False when it holds data or cannot tell.
bool FsIsHole(FileHandle file, int64_t offset, int64_t length);
// Copies length bytes at offset of source to the same offset of destination (file
// positions are not used) and gives the bytes copied: fewer at the source's end or
// on a failure. scratch (scratchSize bytes) serves where the system cannot copy
// between the files itself. Ranges that the source holds as holes stay holes.
int64_t FsCopyRange(FileHandle source, FileHandle destination, int64_t offset, int64_t length, void* scratch,
                    size_t scratchSize);

// The system's text for the last failed call of this thread.
std::string FsLastErrorText();

}  // namespace norb::detail
