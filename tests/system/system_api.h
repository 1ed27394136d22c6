// The A and W forms of the file-system exports behind one name, so that one body
// serves both widths.
#pragma once

#include <norb/norb.h>

// Maps a character type to the exports of that width, so a test templated on Ch calls
// Api<Ch>::Name and is compiled once for char and once for wchar16. The primary template is
// declared but never defined, which makes any other character type a compile error. Each
// specialization holds only compile-time function pointers and a String alias, with no state and
// no order of calls. A name used by a shared body must exist in both specializations, or the body
// fails to compile for the width that lacks it.
template <typename Ch>
struct Api;

template <>
struct Api<char> {
    // auto takes over the export's exact pointer type, so signatures need no upkeep here. A
    // function pointer carries no default arguments, however: calls through Api must pass every
    // parameter, even one the header gives a default.
    static constexpr auto FixToPathName = FixToPathNameA;
    static constexpr auto FixToFileName = FixToFileNameA;
    static constexpr auto CombinePathName = CombinePathNameA;
    static constexpr auto GetFileParentDir = GetFileParentDirA;
    static constexpr auto GetFileShortName = GetFileShortNameA;
    static constexpr auto SetFileExtName = SetFileExtNameA;
    static constexpr auto GetFileExtName = GetFileExtNameA;
    static constexpr auto GetFileRelativePath = GetFileRelativePathA;
    static constexpr auto GetFileAbsolutePath = GetFileAbsolutePathA;
    // The texts in a list have the width of the export that filled it. Texts<Ch> in
    // system_test_util.h casts each item to const Ch*, so list and cast must use the same Ch.
    static constexpr auto GetLocalFolderFileList = GetLocalFolderFileListA;
    static constexpr auto GetSubFolderFileList = GetSubFolderFileListA;
    static constexpr auto FindFileInFolder = FindFileInFolderA;
    static constexpr auto FindFileInSubFolder = FindFileInSubFolderA;
    static constexpr auto FreeFileList = FreeFileListA;
    static constexpr auto IsDirExist = IsDirExistA;
    static constexpr auto IsFileExist = IsFileExistA;
    static constexpr auto ReadFileData = ReadFileDataA;
    static constexpr auto WriteFileData = WriteFileDataA;
    static constexpr auto RemoveFile = RemoveFileA;
    static constexpr auto RecursiveCreateDirectory = RecursiveCreateDirectoryA;
    static constexpr auto RecursiveCopyDirectory = RecursiveCopyDirectoryA;
    static constexpr auto GetFileSystemTime = GetFileSystemTimeA;
    // The Checked forms are separate exports beside the plain ones, so both need an entry for a
    // body to cover them.
    static constexpr auto ReadFileDataChecked = ReadFileDataCheckedA;
    static constexpr auto WriteFileDataChecked = WriteFileDataCheckedA;
    static constexpr auto RemoveFileChecked = RemoveFileCheckedA;
    static constexpr auto RecursiveCreateDirectoryChecked = RecursiveCreateDirectoryCheckedA;
    static constexpr auto RecursiveCopyDirectoryChecked = RecursiveCopyDirectoryCheckedA;
    static constexpr auto GetFileNameByNumber = GetFileNameByNumberA;
    static constexpr auto GetFileNameByDate = GetFileNameByDateA;
    static constexpr auto GetFileNameByRandom = GetFileNameByRandomA;
    using String = CBaseStringA;
    static constexpr auto FormatFileSize = FormatFileSizeA;
};

// Must offer the same names as the char specialization, each bound to the W form; an export added
// there needs its partner here.
template <>
struct Api<wchar16> {
    // A wrong closing letter still compiles on this line, because auto accepts either function. It
    // shows up only where a body passes or receives text of its own width.
    static constexpr auto FixToPathName = FixToPathNameW;
    static constexpr auto FixToFileName = FixToFileNameW;
    static constexpr auto CombinePathName = CombinePathNameW;
    static constexpr auto GetFileParentDir = GetFileParentDirW;
    static constexpr auto GetFileShortName = GetFileShortNameW;
    static constexpr auto SetFileExtName = SetFileExtNameW;
    static constexpr auto GetFileExtName = GetFileExtNameW;
    static constexpr auto GetFileRelativePath = GetFileRelativePathW;
    static constexpr auto GetFileAbsolutePath = GetFileAbsolutePathW;
    static constexpr auto GetLocalFolderFileList = GetLocalFolderFileListW;
    static constexpr auto GetSubFolderFileList = GetSubFolderFileListW;
    static constexpr auto FindFileInFolder = FindFileInFolderW;
    static constexpr auto FindFileInSubFolder = FindFileInSubFolderW;
    static constexpr auto FreeFileList = FreeFileListW;
    static constexpr auto IsDirExist = IsDirExistW;
    static constexpr auto IsFileExist = IsFileExistW;
    static constexpr auto ReadFileData = ReadFileDataW;
    static constexpr auto WriteFileData = WriteFileDataW;
    static constexpr auto RemoveFile = RemoveFileW;
    static constexpr auto RecursiveCreateDirectory = RecursiveCreateDirectoryW;
    static constexpr auto RecursiveCopyDirectory = RecursiveCopyDirectoryW;
    static constexpr auto GetFileSystemTime = GetFileSystemTimeW;
    static constexpr auto ReadFileDataChecked = ReadFileDataCheckedW;
    static constexpr auto WriteFileDataChecked = WriteFileDataCheckedW;
    static constexpr auto RemoveFileChecked = RemoveFileCheckedW;
    static constexpr auto RecursiveCreateDirectoryChecked = RecursiveCreateDirectoryCheckedW;
    static constexpr auto RecursiveCopyDirectoryChecked = RecursiveCopyDirectoryCheckedW;
    static constexpr auto GetFileNameByNumber = GetFileNameByNumberW;
    static constexpr auto GetFileNameByDate = GetFileNameByDateW;
    static constexpr auto GetFileNameByRandom = GetFileNameByRandomW;
    using String = CBaseStringW;
    static constexpr auto FormatFileSize = FormatFileSizeW;
};
