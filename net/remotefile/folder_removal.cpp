#include "net/remotefile/folder_removal.h"

#include "system/folder_list.h"

#include <utility>
#include <vector>

namespace norb::detail {

void RemoveFolderContents(const ConfinedFolder& folder, const std::atomic<bool>& cancelled) {
    FolderHandle listing = folder.List();
    if (!listing) return;
    // Listed first, then removed: a folder read while it changes may skip entries.
    std::vector<std::pair<wstring16, uint32_t>> entries;
    ForEachEntryOf<wchar16>(listing, true, [&](const wstring16& name, uint32_t attributes) {
        entries.emplace_back(name, attributes);
        return true;
    });
    for (const auto& [name, attributes] : entries) {
        if (cancelled.load()) return;
        if (!(attributes & kFileAttrFolder)) {
            folder.Delete(name);
            continue;
        }
        if (!(attributes & kFileAttrLink)) RemoveFolderContents(folder.Folder(name), cancelled);
        folder.RemoveFolder(name);
    }
}

}  // namespace norb::detail
