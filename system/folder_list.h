// Folder enumeration for both widths: the listing and search exports and the folder
// tree work of the file operations are built on these templates.
#pragma once

#include <norb/core.h>

#include <new>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "system/path_name.h"

namespace norb::detail {

template <typename Ch>
using PathText = std::basic_string<Ch>;

inline const char* FindNoCase(const char* text, const char* find) { return strnistr(text, -1, find, -1); }
inline const wchar16* FindNoCase(const wchar16* text, const wchar16* find) { return wcsnistr(text, -1, find, -1); }

// One listed entry: its name or full path, and what it is.
template <typename Ch>
struct FolderEntry {
    PathText<Ch> text;
    bool folder;
    // A link to a folder: tree walks do not descend into it, so they never leave the
    // tree they were given and never run round a cycle.
    bool link;
};

// folder joined with name (either may be null) as CombinePathName does it, or false when
// the whole of it would not fit a path buffer.
template <typename Ch>
bool JoinPath(PathText<Ch>* out, const Ch* folder, const Ch* name) {
    static const Ch kEmpty[1] = {0};
    if (!folder) folder = kEmpty;
    if (!name) name = kEmpty;
    return JoinPath(out, folder, TextLength(folder), name, TextLength(name));
}

// Calls visit(name, attributes) for every entry of an open folder but ".", ".." and empty
// names, and hidden ones unless includeHidden, in the file system's order, until visit
// returns false; then closes the folder.
template <typename Ch, typename Visit>
void ForEachEntryOf(FolderHandle handle, bool includeHidden, Visit visit) {
    PathText<Ch> name;
    uint32_t attributes = 0;
    while (FsFolderNext(handle, &name, &attributes)) {
        if (name.empty() || (name[0] == Ch('.') && (name.size() == 1 || (name.size() == 2 && name[1] == Ch('.')))))
            continue;
        if (!includeHidden && (attributes & kFileAttrHidden)) continue;
        if (!visit(name, attributes)) break;
    }
    FsFolderClose(handle);
}

// Calls visit(name, length, attributes) for every entry of the folder but ".", ".." and
// empty names, and hidden ones unless includeHidden, in the file system's order, until
// visit returns false. False, with the last error set, when the folder cannot be
// enumerated: also, with boundedPath, when its search pattern (folder, separator, "*.*")
// would not fit a path buffer. Without it a folder is listed whatever its path's length,
// as far as the system goes (Linux paths have no such bound).
template <typename Ch, typename Visit>
bool ForEachEntry(const Ch* folder, bool includeHidden, Visit visit, bool boundedPath = true) {
    size_t n = TextLength(folder);
    size_t pattern = n + (n > 0 && folder[n - 1] != kSep<Ch> ? 1 : 0) + 3;
    if (boundedPath && pattern > kMaxPathText)
        return RecordFailure(NORB_ERROR_INCOMPLETE, "list folder", folder, "path too long");
    FolderHandle handle = FsFolderOpen(folder);
    if (!handle) return RecordSystemFailure("list folder", folder);
    ForEachEntryOf<Ch>(handle, includeHidden, visit);
    return true;
}

// The extension of name (from its last dot) must be a whole item of the ";" list where
// it first occurs in it, letters compared without case.
template <typename Ch>
bool PassesFilter(const PathText<Ch>& name, const Ch* filter) {
    if (!filter || !filter[0]) return true;
    size_t dot = name.rfind(Ch('.'));
    if (dot == PathText<Ch>::npos) return false;
    const Ch* extension = name.c_str() + dot;
    const Ch* hit = FindNoCase(filter, extension);
    if (!hit) return false;
    const Ch* end = hit + (name.size() - dot);
    return (hit == filter || hit[-1] == Ch(';')) && (*end == 0 || *end == Ch(';'));
}

// Entries of folder as names or full paths: folders when wanted, files when wanted and
// passing the filter. Full paths that would not fit a path buffer are left out rather
// than cut, since a cut path names another entry. False, with the last error set, as
// ForEachEntry (boundedPath as there), and when an entry was left out so.
template <typename Ch>
bool ListFolder(const Ch* folder, const Ch* filter, bool includeHidden, bool fullPath, bool wantFolders, bool wantFiles,
                std::vector<FolderEntry<Ch>>* out, bool boundedPath = true) {
    bool whole = true;
    const bool listed = ForEachEntry(
        folder, includeHidden,
        [&](const PathText<Ch>& name, uint32_t attributes) {
            bool isFolder = (attributes & kFileAttrFolder) != 0;
            if (isFolder ? !wantFolders : !wantFiles || !PassesFilter(name, filter)) return true;
            FolderEntry<Ch> entry{PathText<Ch>(), isFolder, (attributes & kFileAttrLink) != 0};
            if (!fullPath) {
                entry.text = name;
            } else if (!JoinPath(&entry.text, folder, TextLength(folder), name.c_str(), name.size())) {
                whole = RecordFailure(NORB_ERROR_INCOMPLETE, "list folder", folder, "an entry's path is too long");
                return true;
            }
            out->push_back(std::move(entry));
            return true;
        },
        boundedPath);
    return listed && whole;
}

// A list element: a text array that FreeFileListA/W releases; null when there is no memory.
template <typename Ch>
Ch* NewListText(const PathText<Ch>& text) {
    void* room = ::operator new[]((text.size() + 1) * sizeof(Ch), std::nothrow);
    if (!room) return nullptr;
    Ch* copy = static_cast<Ch*>(room);
    std::char_traits<Ch>::copy(copy, text.c_str(), text.size() + 1);
    return copy;
}

template <typename Ch>
void AppendListText(CPtrCtrl* list, const PathText<Ch>& text) {
    Ch* element = NewListText(text);
    if (element && list->AddData(element, -1) < 0) ::operator delete[](element);
}

}  // namespace norb::detail
