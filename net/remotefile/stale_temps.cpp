// A temporary file's age is all that tells a killed copy's leftover from a copy at work.
#include "net/remotefile/stale_temps.h"

#include <norb/foundation.h>

#include "net/remotefile/copy_paths.h"
#include "platform/file_system.h"
#include "system/folder_list.h"

#include <vector>

namespace norb::detail {

uint64_t LastWriteTime(const wchar16* path) {
    FILETIME write{};
    if (!FsGetFileTimes(path, nullptr, nullptr, &write)) return 0;
    return (static_cast<uint64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
}

void RemoveStaleTemps(const wstring16& folder, const wstring16& keep, uint64_t now) {
    constexpr uint64_t kStaleTempAge = 24ULL * 3600 * 10000000;  // in 100 ns units
    if (now <= kStaleTempAge) return;
    std::vector<FolderEntry<wchar16>> entries;
    const wstring16 listed = folder.empty() ? wstring16(W16(".")) : folder;
    ListFolder(listed.c_str(), static_cast<const wchar16*>(nullptr), true, false, false, true, &entries);
    for (const FolderEntry<wchar16>& entry : entries) {
        wstring16 path;
        if (!IsCopyTempName(entry.text.c_str()) || !JoinCopyPath(folder, entry.text, false, &path) || path == keep) {
            continue;
        }
        const uint64_t written = LastWriteTime(path.c_str());
        if (written != 0 && written < now - kStaleTempAge && FsDeleteFile(path.c_str())) {
            DbgOutputW(3, W16("removed stale temporary file %ls\r\n"), path.c_str());
        }
    }
}

}  // namespace norb::detail
