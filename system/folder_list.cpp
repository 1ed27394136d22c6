// Folder listings and name searches, one template per A/W pair.
#include <norb/system.h>

#include "system/folder_list.h"

using namespace norb::detail;

namespace {

// Lists folders and searches them by name, on top of ListFolder and ForEachEntry. The listings
// fill CPtrCtrl lists with separately allocated texts, which the caller gives back through
// FreeFileListA/W. GetLocalFolderFileList empties its lists and reads one folder, while
// GetSubFolderFileList appends and can walk the whole tree through CollectFiles. The searches
// build no list: SearchTree tries FindFileInFolder on each folder it reaches and then goes down.
// Both walks skip links to folders, and entries come in the file system's order, unsorted.
template <typename Ch>
void GetLocalFolderFileList(const Ch* folder, CPtrCtrl* folderList, CPtrCtrl* fileList, const Ch* filter,
                            bool includeHidden, bool fullPath) {
    // Old elements are not released here: the caller frees a previous result first.
    if (folderList) folderList->DeleteAll();
    if (fileList) fileList->DeleteAll();
    if (!folder) return;
    std::vector<FolderEntry<Ch>> entries;
    // A null list means its kind is not wanted, so ListFolder returns no such entries and the loop
    // below never appends to a null list.
    ListFolder(folder, filter, includeHidden, fullPath, folderList != nullptr, fileList != nullptr, &entries);
    for (const FolderEntry<Ch>& e : entries) AppendListText(e.folder ? folderList : fileList, e.text);
}

// Each subtree's files come before the folder's own, as the folder's files are
// appended only once all its subfolders are done.
template <typename Ch>
void CollectFiles(const Ch* folder, CPtrCtrl* fileList, const Ch* filter, bool includeHidden, bool recurse) {
    std::vector<FolderEntry<Ch>> entries;
    // Full paths are needed because each folder's text is passed on as the next folder to read.
    // Without recurse no folders are listed, so the first loop finds nothing to descend into.
    ListFolder(folder, filter, includeHidden, true, recurse, true, &entries);
    for (const FolderEntry<Ch>& e : entries) {
        if (e.folder && !e.link) CollectFiles(e.text.c_str(), fileList, filter, includeHidden, recurse);
    }
    for (const FolderEntry<Ch>& e : entries) {
        if (!e.folder) AppendListText(fileList, e.text);
    }
}

template <typename Ch>
void GetSubFolderFileList(const Ch* root, const Ch* subPath, CPtrCtrl* fileList, const Ch* filter, bool includeHidden,
                          bool recurse) {
    PathText<Ch> folder;
    // Either root or subPath may be null and then counts as empty. The list is not cleared first,
    // so several calls can gather into one list.
    if (!fileList || !JoinPath(&folder, root, subPath)) return;
    CollectFiles(folder.c_str(), fileList, filter, includeHidden, recurse);
}

template <typename Ch>
bool FindFileInFolder(const Ch* folder, const Ch* name, bool includeHidden) {
    if (!folder || !name) return false;
    bool found = false;
    ForEachEntry(folder, includeHidden, [&](const PathText<Ch>& entry, uint32_t) {
        // The comparison is exact, including case, and the attributes are ignored, so a subfolder
        // of that name is a hit too. Returning false stops the enumeration at the hit, which keeps
        // found from being overwritten by the next entry.
        found = entry == name;
        return !found;
    });
    return found;
}

// Depth first: a subfolder's whole subtree is searched before the next subfolder.
template <typename Ch>
bool SearchTree(const Ch* folder, const Ch* name, bool includeHidden, bool recurse, Ch* foundPath) {
    if (FindFileInFolder(folder, name, includeHidden)) {
        // Without a buffer there is no path to report, so the hit counts whatever its length.
        if (!foundPath) return true;
        PathText<Ch> path;
        // A hit whose path would not fit the caller's buffer cannot be reported.
        if (JoinPath(&path, folder, name)) {
            // The extra character is the terminator. The caller's buffer must hold a full path
            // buffer of kMaxPathChars characters.
            std::char_traits<Ch>::copy(foundPath, path.c_str(), path.size() + 1);
            return true;
        }
    }
    if (!recurse) return false;
    std::vector<FolderEntry<Ch>> folders;
    // The null filter needs its cast, as a bare nullptr would not let the compiler deduce Ch.
    // Without includeHidden, hidden subfolders are not searched either.
    ListFolder(folder, static_cast<const Ch*>(nullptr), includeHidden, true, true, false, &folders);
    for (const FolderEntry<Ch>& e : folders) {
        // The first hit ends the search at every level, so foundPath is written at most once.
        if (!e.link && SearchTree(e.text.c_str(), name, includeHidden, recurse, foundPath)) return true;
    }
    return false;
}

template <typename Ch>
int32_t FindFileInSubFolder(const Ch* root, const Ch* subPath, const Ch* name, bool includeHidden, bool recurse,
                            Ch* foundPath) {
    PathText<Ch> folder;
    if (!name || !JoinPath(&folder, root, subPath)) return 0;
    return SearchTree(folder.c_str(), name, includeHidden, recurse, foundPath) ? 1 : 0;
}

// Also the release of the serial port name lists, which are made the same way.
void FreeTextList(CPtrCtrl* list) {
    if (!list) return;
    // The elements are released before DeleteAll, since the list holds the only pointers to them.
    // They are arrays from operator new[], made by NewListText, hence the array release.
    for (int32_t i = 0; i < list->GetCount(); ++i) Internal_DelArrayA(const_cast<void*>(list->GetAt(i)));
    list->DeleteAll();
}

}  // namespace

extern "C" {

void GetLocalFolderFileListA(const char* folder, CPtrCtrl* folderList, CPtrCtrl* fileList, const char* filter,
                             int32_t includeHidden, int32_t fullPath) {
    GetLocalFolderFileList(folder, folderList, fileList, filter, includeHidden != 0, fullPath != 0);
}

void GetLocalFolderFileListW(const wchar16* folder, CPtrCtrl* folderList, CPtrCtrl* fileList, const wchar16* filter,
                             int32_t includeHidden, int32_t fullPath) {
    GetLocalFolderFileList(folder, folderList, fileList, filter, includeHidden != 0, fullPath != 0);
}

void GetSubFolderFileListA(const char* root, const char* subPath, CPtrCtrl* fileList, const char* filter,
                           int32_t includeHidden, int32_t recurse) {
    GetSubFolderFileList(root, subPath, fileList, filter, includeHidden != 0, recurse != 0);
}

void GetSubFolderFileListW(const wchar16* root, const wchar16* subPath, CPtrCtrl* fileList, const wchar16* filter,
                           int32_t includeHidden, int32_t recurse) {
    GetSubFolderFileList(root, subPath, fileList, filter, includeHidden != 0, recurse != 0);
}

int32_t FindFileInFolderA(const char* folder, const char* name, int32_t includeHidden) {
    return FindFileInFolder(folder, name, includeHidden != 0) ? 1 : 0;
}

int32_t FindFileInFolderW(const wchar16* folder, const wchar16* name, int32_t includeHidden) {
    return FindFileInFolder(folder, name, includeHidden != 0) ? 1 : 0;
}

int32_t FindFileInSubFolderA(const char* root, const char* subPath, const char* name, int32_t includeHidden,
                             int32_t recurse, char* foundPath) {
    return FindFileInSubFolder(root, subPath, name, includeHidden != 0, recurse != 0, foundPath);
}

int32_t FindFileInSubFolderW(const wchar16* root, const wchar16* subPath, const wchar16* name, int32_t includeHidden,
                             int32_t recurse, wchar16* foundPath) {
    return FindFileInSubFolder(root, subPath, name, includeHidden != 0, recurse != 0, foundPath);
}

// Both widths share one release, because the elements are raw arrays of plain characters and need
// no type to be freed.
void FreeFileListA(CPtrCtrl* list) { FreeTextList(list); }
void FreeFileListW(CPtrCtrl* list) { FreeTextList(list); }

}  // extern "C"
