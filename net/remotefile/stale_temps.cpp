// A temporary file's age is all that tells a killed copy's leftover from a copy at work.
#include "net/remotefile/stale_temps.h"

#include <norb/foundation.h>

#include "net/remotefile/copy_paths.h"
#include "platform/file_system.h"
#include "platform/stdio_file.h"
#include "system/folder_list.h"

#include <vector>

namespace norb::detail {

namespace {

uint64_t LastWriteTimeBelow(const ConfinedFolder& folder, const wstring16& name) {
    FILE* file = OpenRegularStdioFile(folder, name, "rb");
    if (!file) return 0;
    const uint64_t written = StdioWriteTime(file);
    fclose(file);
    return written;
}

}  // namespace

uint64_t LastWriteTime(const wchar16* path) {
    FILETIME write{};
    if (!FsGetFileTimes(path, nullptr, nullptr, &write)) return 0;
    return (static_cast<uint64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
}

void RemoveStaleTemps(const wstring16& folder, const wstring16& keep, uint64_t now) {
    const size_t separator = keep.find_last_of(wchar16(kPathSeparator));
    const wstring16 keepName = separator == wstring16::npos ? keep : keep.substr(separator + 1);
    const wstring16 listed = folder.empty() ? wstring16(W16(".")) : folder;
    RemoveStaleTemps(ConfinedFolder().Folder(listed), folder, keepName, now);
}

void RemoveStaleTemps(const ConfinedFolder& folder, const wstring16& folderText, const wstring16& keepName,
                      uint64_t now) {
    constexpr uint64_t kStaleTempAge = 24ULL * 3600 * 10000000;  // in 100 ns units
    if (now <= kStaleTempAge) return;
    FolderHandle listing = folder.List();
    if (!listing) return;
    std::vector<wstring16> temps;
    ForEachEntryOf<wchar16>(listing, true, [&](const wstring16& name, uint32_t attributes) {
        if (!(attributes & kFileAttrFolder) && IsCopyTempName(name.c_str()) && name != keepName) temps.push_back(name);
        return true;
    });
    for (const wstring16& name : temps) {
        const uint64_t written = LastWriteTimeBelow(folder, name);
        if (written != 0 && written < now - kStaleTempAge && folder.Delete(name)) {
            wstring16 path;
            JoinCopyPath(folderText, name, false, &path);
            DbgOutputW(3, W16("removed stale temporary file %ls\r\n"), path.c_str());
        }
    }
}

}  // namespace norb::detail
