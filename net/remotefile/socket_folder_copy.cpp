// Folder trees between this machine and a server: each folder's sub-folders first, depth
// first, then its own files. Names from the server become path elements only when they
// are plain names, so that no listing can lead a download out of the local folder.
#include <norb/remotefile.h>
#include <norb/system.h>

#include "net/remotefile/copy_paths.h"
#include "platform/file_system.h"

#include <vector>

using namespace norb::detail;

namespace {

std::vector<wstring16> SplitNames(const CBaseStringW& text) {
    std::vector<wstring16> names;
    wstring16 all(text.GetString(), static_cast<size_t>(text.GetLength()));
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(wchar16(';'), start);
        if (end == wstring16::npos) end = all.size();
        if (end > start) names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::vector<wstring16> TakeList(CPtrCtrl& list) {
    std::vector<wstring16> names;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        if (const auto* name = static_cast<const wchar16*>(list.GetAt(i))) names.emplace_back(name);
    }
    FreeFileListW(&list);
    return names;
}

// Both paths of one entry, or false (logged) when it cannot be copied safely.
bool EntryPaths(const wstring16& remoteFolder, const wstring16& localFolder, const wstring16& name,
                wstring16* remote, wstring16* local) {
    if (!IsPlainName(name) || !JoinCopyPath(remoteFolder, name, true, remote) ||
        !JoinCopyPath(localFolder, name, false, local)) {
        DbgOutputW(2, W16("folder copy skips entry(%ls)"), name.c_str());
        return false;
    }
    return true;
}

void CopyFromServer(CSocketFileClient* client, const wstring16& remoteFolder, const wstring16& localFolder,
                    uint64_t timeoutMs, INetFolderCopyProgressListener* listener, uint64_t userValue) {
    CBaseStringW folderText, fileText;
    client->GetFolderList(remoteFolder.c_str(), folderText, fileText);
    wstring16 remote, local;
    for (const wstring16& name : SplitNames(folderText)) {
        if (!EntryPaths(remoteFolder, localFolder, name, &remote, &local)) continue;
        FsCreateFolder(local.c_str());
        if (listener) listener->OnNetFolderCreated(userValue, local.c_str());
        CopyFromServer(client, remote, local, timeoutMs, listener, userValue);
    }
    for (const wstring16& name : SplitNames(fileText)) {
        if (!EntryPaths(remoteFolder, localFolder, name, &remote, &local)) continue;
        if (listener) listener->OnNetFileCopyBegin(userValue, remote.c_str(), local.c_str());
        SocketFileCopyFromServer(client, remote.c_str(), local.c_str(), timeoutMs, listener, userValue);
    }
}

void CopyToServer(CSocketFileClient* client, const wstring16& localFolder, const wstring16& remoteFolder,
                  uint64_t timeoutMs, INetFolderCopyProgressListener* listener, uint64_t userValue) {
    CPtrArrayCtrl folderList, fileList;
    GetLocalFolderFileListW(localFolder.c_str(), &folderList, &fileList, nullptr, 0, 0);
    std::vector<wstring16> folders = TakeList(folderList), files = TakeList(fileList);
    wstring16 remote, local;
    for (const wstring16& name : folders) {
        if (!EntryPaths(remoteFolder, localFolder, name, &remote, &local)) continue;
        client->MakeDirectory(remote.c_str());
        if (listener) listener->OnNetFolderCreated(userValue, remote.c_str());
        CopyToServer(client, local, remote, timeoutMs, listener, userValue);
    }
    for (const wstring16& name : files) {
        if (!EntryPaths(remoteFolder, localFolder, name, &remote, &local)) continue;
        if (listener) listener->OnNetFileCopyBegin(userValue, remote.c_str(), local.c_str());
        SocketFileCopyToServer(client, local.c_str(), remote.c_str(), timeoutMs, listener, userValue);
    }
}

wstring16 CutPath(const wchar16* path) {
    wstring16 text = path ? wstring16(path) : wstring16();
    if (text.size() > 259) text.resize(259);
    return text;
}

}  // namespace

extern "C" {

void SocketFolderCopyFromServer(CSocketFileClient* pClient, const wchar16* remoteFolder, const wchar16* localFolder,
                                uint64_t timeoutMs, INetFolderCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient || !remoteFolder || !localFolder) return;
    CopyFromServer(pClient, CutPath(remoteFolder), CutPath(localFolder), timeoutMs, pListener, userValue);
}

void SocketFolderCopyToServer(CSocketFileClient* pClient, const wchar16* localFolder, const wchar16* remoteFolder,
                              uint64_t timeoutMs, INetFolderCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient || !remoteFolder || !localFolder) return;
    CopyToServer(pClient, CutPath(localFolder), CutPath(remoteFolder), timeoutMs, pListener, userValue);
}

}  // extern "C"
