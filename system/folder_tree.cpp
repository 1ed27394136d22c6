// Folder tree work: emptying a folder, creating a folder with its parents, copying a
// tree. Individual failures are ignored, as the callers of these functions expect: what
// can be done is done. Links to folders are never descended into.
#include <norb/system.h>

#include "system/file_copy.h"
#include "system/file_exist.h"
#include "system/folder_list.h"

using namespace norb::detail;

namespace {

template <typename Ch>
void RemoveFolderContent(const Ch* folder, const Ch* filter, bool removeFolders, bool recurse) {
    if (!folder || !folder[0]) return;
    std::vector<FolderEntry<Ch>> entries;
    ListFolder(folder, filter, true, true, recurse, true, &entries);
    for (const FolderEntry<Ch>& e : entries) {
        if (!e.folder) continue;
        // A link goes as a whole (when folders go): what it points to is not this tree.
        if (!e.link) RemoveFolderContent(e.text.c_str(), filter, removeFolders, recurse);
        if (removeFolders) FsRemoveFolder(e.text.c_str());
    }
    for (const FolderEntry<Ch>& e : entries) {
        if (!e.folder) FsDeleteFile(e.text.c_str());
    }
}

template <typename Ch>
void CreateFolderTree(const Ch* path) {
    if (!path || !path[0] || IsRootPath(path) || FolderExists(path)) return;
    Ch parent[kMaxPathChars];
    GetFileParentDir(parent, path);
    CreateFolderTree(parent);
    FsCreateFolder(path);
}

// "folder" + separator + "name", or false when it would not fit a path buffer (a cut
// path could name another file and have it replaced).
template <typename Ch>
bool SubPath(PathText<Ch>* out, const PathText<Ch>& folder, const PathText<Ch>& name) {
    if (folder.size() + 1 + name.size() > kMaxPathText) return false;
    *out = folder;
    out->push_back(kSep<Ch>);
    out->append(name);
    return true;
}

template <typename Ch>
void CopyFolderTree(const PathText<Ch>& source, const PathText<Ch>& destination) {
    std::vector<FolderEntry<Ch>> entries;
    ListFolder(source.c_str(), static_cast<const Ch*>(nullptr), true, false, true, true, &entries);
    CreateFolderTree(destination.c_str());
    PathText<Ch> from, to;
    for (const FolderEntry<Ch>& e : entries) {
        if (!e.folder || e.link || !SubPath(&from, source, e.text) || !SubPath(&to, destination, e.text)) continue;
        FsCreateFolder(to.c_str());
        CopyFolderTree(from, to);
    }
    for (const FolderEntry<Ch>& e : entries) {
        if (e.folder || !SubPath(&from, source, e.text) || !SubPath(&to, destination, e.text)) continue;
        CopyFileContent(from.c_str(), to.c_str(), nullptr, 0);
    }
}

template <typename Ch>
void CopyFolderTree(const Ch* source, const Ch* destination) {
    if (!source || !destination) return;
    CopyFolderTree(PathText<Ch>(source), PathText<Ch>(destination));
}

}  // namespace

extern "C" {

void RemoveFileA(const char* folder, const char* filter, int32_t removeFolders, int32_t recurse) {
    RemoveFolderContent(folder, filter, removeFolders != 0, recurse != 0);
}

void RemoveFileW(const wchar16* folder, const wchar16* filter, int32_t removeFolders, int32_t recurse) {
    RemoveFolderContent(folder, filter, removeFolders != 0, recurse != 0);
}

void RecursiveCreateDirectoryA(const char* path) { CreateFolderTree(path); }
void RecursiveCreateDirectoryW(const wchar16* path) { CreateFolderTree(path); }

void RecursiveCopyDirectoryA(const char* source, const char* destination) { CopyFolderTree(source, destination); }
void RecursiveCopyDirectoryW(const wchar16* source, const wchar16* destination) { CopyFolderTree(source, destination); }

}  // extern "C"
