// File-system utilities: path texts, folder listings and searches, whole-file work.
// Every text function has an A form (narrow text in the active code page) and a W form
// (UTF-16) that behave the same. Paths use the platform's separator ("/" on POSIX, "\"
// on Windows) and fit in 260 characters with their terminator.
#pragma once

#include <norb/core.h>
#include <norb/last_error.h>

// ---------------------------------------------------------------- path names

extern "C" {
// Appends a separator to a non-empty path that does not end with one (the buffer has room
// for one more character); returns the length the text had before.
NORB_API int32_t FixToPathNameA(char* path);
// As FixToPathNameA with a UTF-16 path.
NORB_API int32_t FixToPathNameW(wchar16* path);
// Removes one trailing separator.
NORB_API void FixToFileNameA(char* path);
// As FixToFileNameA with a UTF-16 path.
NORB_API void FixToFileNameW(wchar16* path);
// out = folder + separator + name, at most 259 characters; folder and name may be null and
// may be out itself. 0 when out is null, else 1.
NORB_API int32_t CombinePathNameA(char* out, const char* folder, const char* name);
// As CombinePathNameA with UTF-16 texts.
NORB_API int32_t CombinePathNameW(wchar16* out, const wchar16* folder, const wchar16* name);
// out = the folder that holds path (out may be path); 0 when either is null.
NORB_API int32_t GetFileParentDirA(char* out, const char* path);
// As GetFileParentDirA with a UTF-16 path.
NORB_API int32_t GetFileParentDirW(wchar16* out, const wchar16* path);
// out = the text after the last separator; 0 when either is null.
NORB_API int32_t GetFileShortNameA(char* out, const char* path);
// As GetFileShortNameA with a UTF-16 path.
NORB_API int32_t GetFileShortNameW(wchar16* out, const wchar16* path);
// Replaces the text from the last dot on with extension (given with its dot), or appends it.
NORB_API void SetFileExtNameA(char* path, const char* extension);
// As SetFileExtNameA with UTF-16 texts.
NORB_API void SetFileExtNameW(wchar16* path, const wchar16* extension);
// out = at most size - 1 characters after the last dot, empty when there is none.
NORB_API void GetFileExtNameA(const char* path, char* out, int32_t size);
// As GetFileExtNameA for UTF-16 text (size in UTF-16 units).
NORB_API void GetFileExtNameW(const wchar16* path, wchar16* out, int32_t size);
// Points into path past base and the separators after it (letters compared without case),
// or returns path when it does not start with base.
NORB_API const char* GetFileRelativePathA(const char* path, const char* base);
// As GetFileRelativePathA for UTF-16 text.
NORB_API const wchar16* GetFileRelativePathW(const wchar16* path, const wchar16* base);
// out = base joined with a relative path (result 1), or the absolute path itself (result 0).
NORB_API int32_t GetFileAbsolutePathA(char* out, const char* path, const char* base);
// As GetFileAbsolutePathA with UTF-16 texts.
NORB_API int32_t GetFileAbsolutePathW(wchar16* out, const wchar16* path, const wchar16* base);
}

// ---------------------------------------------------------------- folder listing and search

extern "C" {
// Lists a folder: folders and files into their lists (either may be null; each is emptied
// first), as names or full paths, files through the extension filter (".jpg;.png", null or
// empty: all). Elements are text arrays the lists own: release them with FreeFileListA/W.
NORB_API void GetLocalFolderFileListA(const char* folder, CPtrCtrl* folderList, CPtrCtrl* fileList, const char* filter,
                                      int32_t includeHidden, int32_t fullPath);
// As GetLocalFolderFileListA with UTF-16 texts; the elements are UTF-16 texts.
NORB_API void GetLocalFolderFileListW(const wchar16* folder, CPtrCtrl* folderList, CPtrCtrl* fileList,
                                      const wchar16* filter, int32_t includeHidden, int32_t fullPath);
// Appends the full paths of the files of root + subPath (and, with recurse, of the folders
// below it, each subtree before its parent's own files).
NORB_API void GetSubFolderFileListA(const char* root, const char* subPath, CPtrCtrl* fileList, const char* filter,
                                    int32_t includeHidden, int32_t recurse);
// As GetSubFolderFileListA with UTF-16 texts.
NORB_API void GetSubFolderFileListW(const wchar16* root, const wchar16* subPath, CPtrCtrl* fileList,
                                    const wchar16* filter, int32_t includeHidden, int32_t recurse);
// 1 when the folder has an entry of exactly that name (case included).
NORB_API int32_t FindFileInFolderA(const char* folder, const char* name, int32_t includeHidden);
// As FindFileInFolderA with UTF-16 texts.
NORB_API int32_t FindFileInFolderW(const wchar16* folder, const wchar16* name, int32_t includeHidden);
// Searches root + subPath (and, with recurse, the folders below it, depth first) for name;
// the path of the first hit goes to foundPath (null allowed; room for 260 characters).
NORB_API int32_t FindFileInSubFolderA(const char* root, const char* subPath, const char* name, int32_t includeHidden,
                                      int32_t recurse, char* foundPath);
// As FindFileInSubFolderA with UTF-16 texts.
NORB_API int32_t FindFileInSubFolderW(const wchar16* root, const wchar16* subPath, const wchar16* name,
                                      int32_t includeHidden, int32_t recurse, wchar16* foundPath);
// Releases every text of a list made by the functions above and empties it; null is ignored.
NORB_API void FreeFileListA(CPtrCtrl* list);
// As FreeFileListA, for a list of UTF-16 texts.
NORB_API void FreeFileListW(CPtrCtrl* list);
}

// ---------------------------------------------------------------- file operations

// Progress of CopyFileWithCallback: bytes copied so far of the total.
class NORB_API IFileCopyProgressListener {
public:
    virtual ~IFileCopyProgressListener() {}
    // Called on CopyFileWithCallback's thread before the first chunk (copied 0) and after each one,
    // with the bytes copied and the source's size; never for an empty file. The result
    // is not used.
    virtual int32_t OnFileCopyProgress(uint64_t userValue, int64_t copied, int64_t total) = 0;
};

extern "C" {
// 1 when the path names an existing folder.
NORB_API int32_t IsDirExistA(const char* path);
// As IsDirExistA with a UTF-16 path.
NORB_API int32_t IsDirExistW(const wchar16* path);
// 1 when the path names any existing entry, file or folder.
NORB_API int32_t IsFileExistA(const char* path);
// As IsFileExistA with a UTF-16 path.
NORB_API int32_t IsFileExistW(const wchar16* path);
// Reads a whole file into a new array (*data; release it with ReleaseFileData) and returns
// the bytes read; with data null, returns the file's size and reads nothing.
NORB_API int64_t ReadFileDataA(const char* path, uint8_t** data);
// As ReadFileDataA with a UTF-16 path.
NORB_API int64_t ReadFileDataW(const wchar16* path, uint8_t** data);
// Checked form: 1 when the whole file was read into *data (null for an empty file, which
// is no failure) and *size; 0, with *data null, *size 0 and the last error set, when the
// path is no readable file, cannot be sized or reads short.
NORB_API int32_t ReadFileDataCheckedA(const char* path, uint8_t** data, int64_t* size);
// As ReadFileDataCheckedA with a UTF-16 path.
NORB_API int32_t ReadFileDataCheckedW(const wchar16* path, uint8_t** data, int64_t* size);
// Releases an array that ReadFileDataA/W or their checked forms handed out; null is ignored.
NORB_API void ReleaseFileData(void* data);
// Writes length bytes to a new (append 0) or extended (append non-zero) file; every failure
// is logged.
NORB_API void WriteFileDataA(const char* path, const void* data, uint64_t length, int32_t append);
// As WriteFileDataA with a UTF-16 path.
NORB_API void WriteFileDataW(const wchar16* path, const void* data, uint64_t length, int32_t append);
// Checked form, logging as above: 1 when every byte was written and the file closed.
NORB_API int32_t WriteFileDataCheckedA(const char* path, const void* data, uint64_t length, int32_t append);
// As WriteFileDataCheckedA with a UTF-16 path.
NORB_API int32_t WriteFileDataCheckedW(const wchar16* path, const void* data, uint64_t length, int32_t append);
// 1 when both files hold the same bytes.
NORB_API int32_t IsFileDataEqual(const char* path1, const char* path2);
// Checked form: 1 when both files could be read, with *pEqual (may be null) 1 when they hold
// the same bytes; 0, with *pEqual 0 and the last error set, when one cannot be read.
NORB_API int32_t IsFileDataEqualChecked(const char* path1, const char* path2, int32_t* pEqual);
// "1023 ", "1.00 K", "1.50 M", "2.00 G", "1.00 T".
NORB_API void FormatFileSizeA(uint64_t size, CBaseStringA* out);
// As FormatFileSizeA, into a UTF-16 string.
NORB_API void FormatFileSizeW(uint64_t size, CBaseStringW* out);
// Copies a file, reporting progress before the first and after every 1 MiB chunk. Sets the
// last error when it returns 0.
NORB_API int32_t CopyFileWithCallback(const char* source, const char* destination, IFileCopyProgressListener* listener,
                                      uint64_t userValue);
// Deletes the files of a folder that pass the filter; with recurse also those of its
// folders, which removeFolders then removes once empty. The folder itself stays.
NORB_API void RemoveFileA(const char* folder, const char* filter, int32_t removeFolders, int32_t recurse);
// As RemoveFileA with a UTF-16 path.
NORB_API void RemoveFileW(const wchar16* folder, const wchar16* filter, int32_t removeFolders, int32_t recurse);
// Checked form: 1 when the folder was listed and every file that passed the filter deleted
// (a read-only one stays and counts as a failure) and, without a filter, every folder
// below it removed when removeFolders asks for it. A failure does not stop the rest.
NORB_API int32_t RemoveFileCheckedA(const char* folder, const char* filter, int32_t removeFolders, int32_t recurse);
// As RemoveFileCheckedA with a UTF-16 path.
NORB_API int32_t RemoveFileCheckedW(const wchar16* folder, const wchar16* filter, int32_t removeFolders,
                                    int32_t recurse);
// Creates a folder and every missing folder above it.
NORB_API void RecursiveCreateDirectoryA(const char* path);
// As RecursiveCreateDirectoryA with a UTF-16 path.
NORB_API void RecursiveCreateDirectoryW(const wchar16* path);
// Checked form: 1 when the folder exists afterwards (also when it was there already); 0
// for a null or empty path, a missing root, or a folder that cannot be made (under a file,
// on a read-only file system).
NORB_API int32_t RecursiveCreateDirectoryCheckedA(const char* path);
// As RecursiveCreateDirectoryCheckedA with a UTF-16 path.
NORB_API int32_t RecursiveCreateDirectoryCheckedW(const wchar16* path);
// Copies a folder tree, replacing files that exist in the destination.
NORB_API void RecursiveCopyDirectoryA(const char* source, const char* destination);
// As RecursiveCopyDirectoryA with a UTF-16 path.
NORB_API void RecursiveCopyDirectoryW(const wchar16* source, const wchar16* destination);
// Checked form: 1 when the source was listed and every folder and file of it copied; links
// to folders are left out, as above, without counting as failures. A failure does not stop
// the rest, and the destination folder is made even when the source cannot be listed.
NORB_API int32_t RecursiveCopyDirectoryCheckedA(const char* source, const char* destination);
// As RecursiveCopyDirectoryCheckedA with a UTF-16 path.
NORB_API int32_t RecursiveCopyDirectoryCheckedW(const wchar16* source, const wchar16* destination);
// Creation, last access and last write time of a file in local time; each may be null.
// Sets the last error when it returns 0.
NORB_API int32_t GetFileSystemTimeA(const char* path, SYSTEMTIME* creation, SYSTEMTIME* lastAccess,
                                    SYSTEMTIME* lastWrite);
// As GetFileSystemTimeA with a UTF-16 path.
NORB_API int32_t GetFileSystemTimeW(const wchar16* path, SYSTEMTIME* creation, SYSTEMTIME* lastAccess,
                                    SYSTEMTIME* lastWrite);
// out = prefix + number ("%d") + "." + extension (the dot only when it has none).
NORB_API void GetFileNameByNumberA(char* out, const char* extension, const char* prefix, uint32_t number);
// As GetFileNameByNumberA with UTF-16 texts.
NORB_API void GetFileNameByNumberW(wchar16* out, const wchar16* extension, const wchar16* prefix, uint32_t number);
// out = prefix + [yyyy_mm_dd_]hh_mm_ss[_mmm] of the local time + suffix [+ "." + extension].
// reserved is not used.
NORB_API void GetFileNameByDateA(char* out, const char* extension, const char* prefix, const char* suffix,
                                 void* reserved, int32_t withDate, int32_t withMilliseconds);
// As GetFileNameByDateA with UTF-16 texts.
NORB_API void GetFileNameByDateW(wchar16* out, const wchar16* extension, const wchar16* prefix, const wchar16* suffix,
                                 void* reserved, int32_t withDate, int32_t withMilliseconds);
// out = prefix + count letters and digits from rand() + "." + extension.
NORB_API void GetFileNameByRandomA(char* out, const char* extension, const char* prefix, int64_t count);
// As GetFileNameByRandomA with UTF-16 texts.
NORB_API void GetFileNameByRandomW(wchar16* out, const wchar16* extension, const wchar16* prefix, int64_t count);
}
