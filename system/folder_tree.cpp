// Folder tree work: emptying a folder, creating a folder with its parents, copying a
// tree. A failure does not stop the work: what can be done is done, as the callers of
// the original forms expect; the checked forms then say that something failed and the
// last error tells the latest failure. Links to folders are never descended into.
#include <norb/system.h>

#include "platform/last_error.h"
#include "system/file_copy.h"
#include "system/file_exist.h"
#include "system/folder_list.h"

using namespace norb::detail;

namespace {

template <typename Ch>
bool IsNullOrEmpty(const Ch* text) {
    return !text || !text[0];
}

// With a filter, a subfolder may keep files that the filter leaves, so that it cannot
// be removed: only without one is a folder that stays a failure.
template <typename Ch>
bool RemoveFolderContent(const Ch* folder, const Ch* filter, bool removeFolders, bool recurse) {
    if (IsNullOrEmpty(folder)) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "remove files", folder, "no folder");
    std::vector<FolderEntry<Ch>> entries;
    bool ok = ListFolder(folder, filter, true, true, recurse, true, &entries);
    for (const FolderEntry<Ch>& e : entries) {
        if (!e.folder) continue;
        // A link goes as a whole (when folders go): what it points to is not this tree.
        if (!e.link) ok = RemoveFolderContent(e.text.c_str(), filter, removeFolders, recurse) && ok;
        if (removeFolders && !FsRemoveFolder(e.text.c_str()) && IsNullOrEmpty(filter))
            ok = RecordSystemFailure("remove folder", e.text.c_str());
    }
    for (const FolderEntry<Ch>& e : entries) {
        if (!e.folder && !FsDeleteFile(e.text.c_str())) ok = RecordSystemFailure("delete file", e.text.c_str());
    }
    return ok;
}

// One folder, whose parent exists; true also when another party made it meanwhile.
template <typename Ch>
bool CreateFolder(const Ch* path) {
    if (FsCreateFolder(path)) return true;
    const int32_t error = LastSystemErrorNumber();
    return FolderExists(path) || RecordSystemFailure(error, "create folder", path);
}

// True when the folder is there afterwards (an empty path is the current folder).
template <typename Ch>
bool CreateFolderTree(const Ch* path) {
    if (!path[0] || FolderExists(path)) return true;
    if (IsRootPath(path)) return RecordFailure(NORB_ERROR_NOT_FOUND, "create folder", path, "no such root");
    Ch parent[kMaxPathChars];
    GetFileParentDir(parent, path);
    CreateFolderTree(parent);
    return CreateFolder(path);
}

// "folder" + separator + "name", or false when it would not fit a path buffer (a cut
// path could name another file and have it replaced).
template <typename Ch>
bool SubPath(PathText<Ch>* out, const PathText<Ch>& folder, const PathText<Ch>& name) {
    if (folder.size() + 1 + name.size() > kMaxPathText) {
        PathText<Ch> whole = folder;
        whole.push_back(kSep<Ch>);
        whole.append(name);
        return RecordFailure(NORB_ERROR_INCOMPLETE, "copy", whole.c_str(), "path too long");
    }
    *out = folder;
    out->push_back(kSep<Ch>);
    out->append(name);
    return true;
}

template <typename Ch>
bool CopyFolderTree(const PathText<Ch>& source, const PathText<Ch>& destination) {
    std::vector<FolderEntry<Ch>> entries;
    bool ok = ListFolder(source.c_str(), static_cast<const Ch*>(nullptr), true, false, true, true, &entries);
    ok = CreateFolderTree(destination.c_str()) && ok;
    PathText<Ch> from, to;
    for (const FolderEntry<Ch>& e : entries) {
        if (!e.folder || e.link) continue;
        if (!SubPath(&from, source, e.text) || !SubPath(&to, destination, e.text)) {
            ok = false;
            continue;
        }
        ok = CreateFolder(to.c_str()) && CopyFolderTree(from, to) && ok;
    }
    for (const FolderEntry<Ch>& e : entries) {
        if (e.folder) continue;
        ok = SubPath(&from, source, e.text) && SubPath(&to, destination, e.text) &&
             CopyFileContent(from.c_str(), to.c_str(), nullptr, 0) && ok;
    }
    return ok;
}

template <typename Ch>
bool CopyFolderTree(const Ch* source, const Ch* destination) {
    if (!source || !destination)
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "copy folder", source, "no source or destination");
    return CopyFolderTree(PathText<Ch>(source), PathText<Ch>(destination));
}

}  // namespace

extern "C" {

int32_t RemoveFileCheckedA(const char* folder, const char* filter, int32_t removeFolders, int32_t recurse) {
    ClearLastError();
    return RemoveFolderContent(folder, filter, removeFolders != 0, recurse != 0) ? 1 : 0;
}

int32_t RemoveFileCheckedW(const wchar16* folder, const wchar16* filter, int32_t removeFolders, int32_t recurse) {
    ClearLastError();
    return RemoveFolderContent(folder, filter, removeFolders != 0, recurse != 0) ? 1 : 0;
}

int32_t RecursiveCreateDirectoryCheckedA(const char* path) {
    ClearLastError();
    if (IsNullOrEmpty(path)) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "create folder", path, "no path");
    return CreateFolderTree(path) ? 1 : 0;
}

int32_t RecursiveCreateDirectoryCheckedW(const wchar16* path) {
    ClearLastError();
    if (IsNullOrEmpty(path)) return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "create folder", path, "no path");
    return CreateFolderTree(path) ? 1 : 0;
}

int32_t RecursiveCopyDirectoryCheckedA(const char* source, const char* destination) {
    ClearLastError();
    return CopyFolderTree(source, destination) ? 1 : 0;
}

int32_t RecursiveCopyDirectoryCheckedW(const wchar16* source, const wchar16* destination) {
    ClearLastError();
    return CopyFolderTree(source, destination) ? 1 : 0;
}

void RemoveFileA(const char* folder, const char* filter, int32_t removeFolders, int32_t recurse) {
    RemoveFileCheckedA(folder, filter, removeFolders, recurse);
}

void RemoveFileW(const wchar16* folder, const wchar16* filter, int32_t removeFolders, int32_t recurse) {
    RemoveFileCheckedW(folder, filter, removeFolders, recurse);
}

void RecursiveCreateDirectoryA(const char* path) { RecursiveCreateDirectoryCheckedA(path); }
void RecursiveCreateDirectoryW(const wchar16* path) { RecursiveCreateDirectoryCheckedW(path); }

void RecursiveCopyDirectoryA(const char* source, const char* destination) {
    RecursiveCopyDirectoryCheckedA(source, destination);
}

void RecursiveCopyDirectoryW(const wchar16* source, const wchar16* destination) {
    RecursiveCopyDirectoryCheckedW(source, destination);
}

}  // extern "C"
