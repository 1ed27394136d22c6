// Folder trees between this machine and a server: each folder's sub-folders first, depth
// first, then its own files. Names from the server become path elements only when they
// are plain names, so that no listing can lead a download out of the local folder, and
// the walk stops at the path limit and at a bounded depth, so that no listing (one that
// names "a" in every folder, say) can keep it going. Links to folders are not followed.
#include <norb/remotefile.h>
#include <norb/system.h>

#include "net/remotefile/copy_paths.h"
#include "net/remotefile/file_copier.h"
#include "platform/file_system.h"
#include "system/folder_list.h"

#include <vector>

using namespace norb::detail;

namespace {

// Deeper than any tree a 259-character path leaves room for with names of two characters.
constexpr int kMaxDepth = 128;

// Empty pieces are dropped, so "a;;b;" gives "a" and "b", and an empty text gives no names. The
// loop ends because start always moves to one past the piece just read, in the end beyond the
// size.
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

// Used only for the log line of an entry that was not copied. Account has returned before that for
// done and unchanged files, which would get the empty text.
const wchar16* ResultText(int32_t result) {
    switch (result) {
    case NET_COPY_FAILED: return W16("failed");
    case NET_COPY_EXISTS: return W16("exists");
    case NET_COPY_CANCELLED: return W16("cancelled");
    case NET_COPY_MISSING: return W16("missing or not a regular file");
    case NET_COPY_BAD_NAME: return W16("no path can be made of its name here");
    default: return W16("");
    }
}

// One folder copy in either direction: its options, listeners and tally.
class FolderCopy {
public:
    // The client, listeners and summary are borrowed and must outlive the copy, while the run is
    // held by value. The listeners and the summary may be null.
    FolderCopy(CSocketFileClient* client, const CopyRun& run, INetFolderCopyProgressListener* progress,
               INetFolderCopyResultListener* results, uint64_t userValue, tagNETFOLDERCOPYSUMMARY* summary)
        : mClient(client), mRun(run), mProgress(progress), mResults(results), mUser(userValue), mSummary(summary) {
        if (mSummary) {
            // The caller puts its own list into pNotCopied before the call. The pointer is saved
            // across the reset, which clears all other fields left from an earlier run.
            CPtrCtrl* list = mSummary->pNotCopied;
            *mSummary = tagNETFOLDERCOPYSUMMARY{};
            mSummary->pNotCopied = list;
        }
    }

    // The top folders must be there: a download's local one and an upload's remote one
    // are never made, and the source must be a folder.
    bool Download(const wstring16& remote, const wstring16& local) {
        CBaseStringW folders, files;
        // The top listing serves both as the test that the folder is there and as the first level
        // of the walk, so it is not fetched twice.
        if (!LocalFolderExists(local) || !ListTopRemoteFolder(remote, &folders, &files)) return Done(false);
        DownloadFolder(remote, local, 0, folders, files);
        return Done(true);
    }
    bool Upload(const wstring16& local, const wstring16& remote) {
        // An upload needs the remote listing only to learn that the folder is there; what it
        // contains is not used.
        CBaseStringW unused, alsoUnused;
        if (!LocalFolderExists(local) || !ListTopRemoteFolder(remote, &unused, &alsoUnused)) return Done(false);
        UploadFolder(local, remote, 0);
        return Done(true);
    }

private:
    // Gives the final verdict: true only if the walk was made, no entry failed and nothing was
    // cancelled. One failed file among ten does not stop the other nine, but the result is false.
    bool Done(bool walked) {
        if (mSummary) mSummary->cancelled = Stopped() ? 1 : 0;
        return walked && mFailed == 0 && !Stopped();
    }

    // Asked before each entry at every level, so after a cancel the whole recursion unwinds
    // without starting another file.
    bool Stopped() const { return mCancelled || mRun.Cancelled(); }

    static bool LocalFolderExists(const wstring16& folder) {
        uint32_t attributes = 0;
        if (FsFindEntry(folder.c_str(), &attributes) && (attributes & kFileAttrFolder)) return true;
        // A root is no entry of a folder, but is there.
        FolderHandle handle = FsFolderOpen(folder.c_str());
        if (handle) {
            FsFolderClose(handle);
            return true;
        }
        DbgOutputW(3, W16("folder copy: local folder(%ls) does not exist\r\n"), folder.c_str());
        return false;
    }

    // A server lists a missing folder, or a file, as an empty one: only an empty list
    // needs the parent's listing, which tells files from folders.
    bool ListTopRemoteFolder(const wstring16& folder, CBaseStringW* folders, CBaseStringW* files) {
        // No answer at all is a failure; an empty list is an answer and is looked into below.
        if (!mClient->TryGetFolderList(folder.c_str(), *folders, *files)) {
            DbgOutputW(3, W16("folder copy: no folder list of remote folder(%ls)\r\n"), folder.c_str());
            return false;
        }
        wstring16 parent, name;
        // A list with any name in it proves the folder. A path that cannot be split has no parent
        // to ask, so its empty list is accepted.
        if (folders->GetLength() + files->GetLength() > 0 || !SplitRemotePath(folder, &parent, &name)) return true;
        CBaseStringW parentFolders, parentFiles;
        if (!mClient->TryGetFolderList(parent.c_str(), parentFolders, parentFiles)) {
            DbgOutputW(3, W16("folder copy: no folder list of remote folder(%ls)\r\n"), parent.c_str());
            return false;
        }
        // For an empty "docs/new" the list of "docs" decides: "new" among its folders is accepted,
        // among its files or in neither it is refused. The comparison is exact, so "New" does not
        // match.
        for (const wstring16& entry : SplitNames(parentFolders)) {
            if (entry == name) return true;
        }
        for (const wstring16& entry : SplitNames(parentFiles)) {
            if (entry == name) {
                DbgOutputW(3, W16("folder copy: remote path(%ls) is a file\r\n"), folder.c_str());
                return false;
            }
        }
        DbgOutputW(3, W16("folder copy: remote folder(%ls) does not exist\r\n"), folder.c_str());
        return false;
    }

    // Every file outcome and every folder that fails comes through here; folders that succeed do
    // not. The listener hears of it first, then the tally is updated.
    void Account(const wstring16& remote, const wstring16& local, const wstring16& source, int32_t result,
                 uint64_t bytes) {
        if (mResults) mResults->OnNetFileCopyResult(mUser, remote.c_str(), local.c_str(), result);
        // Remembered here so that Stopped holds from now on. The cancelled file also goes on to be
        // counted as failed below.
        if (result == NET_COPY_CANCELLED) mCancelled = true;
        if (result == NET_COPY_DONE || result == NET_COPY_UNCHANGED) {
            if (mSummary) {
                (result == NET_COPY_DONE ? mSummary->filesCopied : mSummary->filesUnchanged)++;
                mSummary->bytes += bytes;
            }
            return;
        }
        // Counted apart from the summary, because Done needs the number even when the caller gave
        // no summary.
        ++mFailed;
        DbgOutputW(3, W16("folder copy: %ls not copied: %ls\r\n"), source.c_str(), ResultText(result));
        if (!mSummary) return;
        mSummary->entriesFailed++;
        if (mSummary->pNotCopied) AppendListText(mSummary->pNotCopied, source);
    }

    // Both paths of an entry at depth, or false (accounted) when no usable path can be made.
    bool EntryPaths(const wstring16& remoteFolder, const wstring16& localFolder, const wstring16& name, int depth,
                    bool download, wstring16* remote, wstring16* local) {
        // Both joins are done before either result is tested, so that Account is given both paths
        // when the entry is refused.
        const bool remoteFits = JoinCopyPath(remoteFolder, name, true, remote);
        const bool localFits = JoinCopyPath(localFolder, name, false, local);
        // Entries at depths 0 to 127 pass. A folder at 127 is still entered, but each entry in it
        // has depth 128 and is refused, which ends the recursion.
        if (depth < kMaxDepth && IsPlainName(name) && remoteFits && localFits) return true;
        // The entry is named by its path on the side it comes from: the remote one for a download,
        // the local one for an upload.
        Account(*remote, *local, download ? *remote : *local, NET_COPY_BAD_NAME, 0);
        return false;
    }

    void DownloadFolder(const wstring16& remoteFolder, const wstring16& localFolder, int depth,
                        const CBaseStringW& folderText, const CBaseStringW& fileText) {
        wstring16 remote, local;
        for (const wstring16& name : SplitNames(folderText)) {
            if (Stopped()) return;
            if (!EntryPaths(remoteFolder, localFolder, name, depth, true, &remote, &local)) continue;
            uint32_t attributes = 0;
            if (!FsCreateFolder(local.c_str()) &&
                !(FsFindEntry(local.c_str(), &attributes) && (attributes & kFileAttrFolder))) {
                Account(remote, local, remote, NET_COPY_FAILED, 0);
                continue;
            }
            if (mProgress) mProgress->OnNetFolderCreated(mUser, local.c_str());
            CBaseStringW folders, files;
            if (!mClient->TryGetFolderList(remote.c_str(), folders, files)) {
                Account(remote, local, remote, NET_COPY_MISSING, 0);
                continue;
            }
            DownloadFolder(remote, local, depth + 1, folders, files);
        }
        for (const wstring16& name : SplitNames(fileText)) {
            if (Stopped()) return;
            if (IsCopyTempName(name.c_str())) continue;
            if (!EntryPaths(remoteFolder, localFolder, name, depth, true, &remote, &local)) continue;
            if (mProgress) mProgress->OnNetFileCopyBegin(mUser, remote.c_str(), local.c_str());
            CopyOutcome outcome = FileCopier::Download(mClient, remote.c_str(), local.c_str(), mRun, mProgress, mUser);
            Account(remote, local, remote, outcome.result, outcome.bytes);
        }
    }

    void UploadFolder(const wstring16& localFolder, const wstring16& remoteFolder, int depth) {
        std::vector<FolderEntry<wchar16>> entries;
        // Local folders deeper than a path buffer are walked too: the remote path's limit
        // then names what cannot go. A folder that cannot be listed is not copied, and says
        // so: its files would otherwise vanish from the copy unseen.
        if (!ListFolder(localFolder.c_str(), static_cast<const wchar16*>(nullptr), false, false, true, true, &entries,
                        false)) {
            Account(remoteFolder, localFolder, localFolder, NET_COPY_MISSING, 0);
            return;
        }
        wstring16 remote, local;
        for (const FolderEntry<wchar16>& entry : entries) {
            if (!entry.folder) continue;
            if (Stopped()) return;
            if (entry.link) {
                DbgOutputW(3, W16("folder copy: link %ls in %ls not followed\r\n"), entry.text.c_str(),
                           localFolder.c_str());
                continue;
            }
            if (!EntryPaths(remoteFolder, localFolder, entry.text, depth, false, &remote, &local)) continue;
            // 0: refused, or no answer; nothing below it could go.
            if (!mClient->MakeDirectory(remote.c_str())) {
                Account(remote, local, local, NET_COPY_FAILED, 0);
                continue;
            }
            if (mProgress) mProgress->OnNetFolderCreated(mUser, remote.c_str());
            UploadFolder(local, remote, depth + 1);
        }
        for (const FolderEntry<wchar16>& entry : entries) {
            if (entry.folder || IsCopyTempName(entry.text.c_str())) continue;
            if (Stopped()) return;
            if (!EntryPaths(remoteFolder, localFolder, entry.text, depth, false, &remote, &local)) continue;
            if (mProgress) mProgress->OnNetFileCopyBegin(mUser, remote.c_str(), local.c_str());
            CopyOutcome outcome = FileCopier::Upload(mClient, local.c_str(), remote.c_str(), mRun, mProgress, mUser);
            Account(remote, local, local, outcome.result, outcome.bytes);
        }
    }

    CSocketFileClient* mClient;
    // A copy, because the entry points pass a temporary.
    CopyRun mRun;
    INetFolderCopyProgressListener* mProgress;
    INetFolderCopyResultListener* mResults;
    uint64_t mUser;
    tagNETFOLDERCOPYSUMMARY* mSummary;
    uint32_t mFailed = 0;
    bool mCancelled = false;
};

// Gives an empty text for null and keeps at most 259 units, so a path of 300 loses its last 41.
// JoinCopyPath then starts from a folder path within that limit.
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
    // Without a result listener or summary the outcome shows only in the progress calls and the
    // debug output, and the returned bool is dropped.
    FolderCopy(pClient, CopyRun::Plain(timeoutMs), pListener, nullptr, userValue, nullptr)
        .Download(CutPath(remoteFolder), CutPath(localFolder));
}

// The local folder comes first here and the remote one second, the reverse of the download
// function, in line with source before target.
void SocketFolderCopyToServer(CSocketFileClient* pClient, const wchar16* localFolder, const wchar16* remoteFolder,
                              uint64_t timeoutMs, INetFolderCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient || !remoteFolder || !localFolder) return;
    FolderCopy(pClient, CopyRun::Plain(timeoutMs), pListener, nullptr, userValue, nullptr)
        .Upload(CutPath(localFolder), CutPath(remoteFolder));
}

int32_t SocketFolderCopyFromServerChecked(CSocketFileClient* pClient, const wchar16* remoteFolder,
                                          const wchar16* localFolder, const tagNETCOPYOPTIONS* pOptions,
                                          INetFolderCopyResultListener* pListener, uint64_t userValue,
                                          tagNETFOLDERCOPYSUMMARY* pSummary) {
    // Built before the arguments are checked, so that the summary is reset even when the call
    // returns 0 for a null path or client. The constructor only stores the client, so null does no
    // harm there. The one listener serves for both progress and results.
    FolderCopy copy(pClient, CopyRun::Checked(pOptions), pListener, pListener, userValue, pSummary);
    if (!pClient || !remoteFolder || !localFolder) return 0;
    return copy.Download(CutPath(remoteFolder), CutPath(localFolder)) ? 1 : 0;
}

int32_t SocketFolderCopyToServerChecked(CSocketFileClient* pClient, const wchar16* localFolder,
                                        const wchar16* remoteFolder, const tagNETCOPYOPTIONS* pOptions,
                                        INetFolderCopyResultListener* pListener, uint64_t userValue,
                                        tagNETFOLDERCOPYSUMMARY* pSummary) {
    // As in the download, the summary must be cleared before the early return, or the caller would
    // read the counts of a previous run.
    FolderCopy copy(pClient, CopyRun::Checked(pOptions), pListener, pListener, userValue, pSummary);
    if (!pClient || !remoteFolder || !localFolder) return 0;
    // Returns 1 only for a complete upload. On 0 the summary tells a cancelled run from one with
    // failed entries; with both at zero, the walk never began.
    return copy.Upload(CutPath(localFolder), CutPath(remoteFolder)) ? 1 : 0;
}

}  // extern "C"
