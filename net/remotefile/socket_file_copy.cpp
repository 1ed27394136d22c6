// Whole-file copies in 512 KiB blocks through a temporary file beside the destination,
// which takes the destination's name only once every byte is in.
#include <norb/remotefile.h>

#include "net/remotefile/copy_paths.h"
#include "net/remotefile/copy_watch.h"
#include "net/remotefile/file_copier.h"
#include "net/remotefile/file_digest.h"
#include "net/remotefile/stale_temps.h"
#include "platform/file_move.h"
#include "platform/file_system.h"
#include "platform/stdio_file.h"

#include <errno.h>

#include <string.h>

#include <memory>

using namespace norb::detail;

namespace {
constexpr uint32_t kBlock = 0x80000;
}

namespace norb::detail {

// One block of a copy and the request that moves it. A download receives into bytes; an
// upload sends from the local file and needs none.
struct CopyBlock {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t count = 0;
    void* request = nullptr;  // the client's pending call
};

// The blocks of one copy in flight, oldest first. While the client has no speed limit in
// the copy's direction, up to kDepth requests are out at once, so that the server reads
// (or writes) the next block while this side writes (or sends) the last one; with a limit
// there is one at a time, exactly as block-by-block calls do it. Progress, limit and
// result stay per block. An upload's source is the local file.
class CopyPipeline {
public:
    CopyPipeline(CSocketFileClient* client, FILE* uploadSource) : mClient(client), mSource(uploadSource) {
        if (mSource) return;
        for (CopyBlock& block : mBlocks) block.bytes.reset(new uint8_t[kBlock]);
    }
    ~CopyPipeline() { CancelAll(); }
    CopyPipeline(const CopyPipeline&) = delete;
    CopyPipeline& operator=(const CopyPipeline&) = delete;

    bool HasRoom() const { return mUsed < (mClient->IsSpeedLimited(mSource != nullptr) ? 1 : kDepth); }
    CopyBlock* Front() { return &mBlocks[mHead]; }
    void Issue(uint64_t offset, uint32_t count, const int32_t* cancel) {
        CopyBlock* block = &mBlocks[(mHead + mUsed) % kDepth];
        block->count = count;
        block->request = mSource ? mClient->BeginFileWrite(offset, mSource, count, cancel)
                                 : mClient->BeginTransfer(false, offset, block->bytes.get(), count, false, cancel);
        ++mUsed;
    }
    // Waits for the oldest block: the bytes it moved.
    uint32_t Complete(uint64_t timeoutMs, uint32_t startTick) {
        CopyBlock* block = Front();
        mHead = (mHead + 1) % kDepth;
        --mUsed;
        return mClient->EndTransfer(static_cast<CSocketFileClient::Pending*>(block->request), timeoutMs, startTick);
    }
    // Drops what is still in flight; late answers find no caller and are dropped.
    void CancelAll() {
        for (; mUsed > 0; --mUsed, mHead = (mHead + 1) % kDepth)
            mClient->CancelTransfer(static_cast<CSocketFileClient::Pending*>(mBlocks[mHead].request));
        mHead = 0;
    }

private:
    static constexpr int kDepth = 4;
    CSocketFileClient* mClient;
    FILE* mSource;
    CopyBlock mBlocks[kDepth];
    int mHead = 0;
    int mUsed = 0;
};

}  // namespace norb::detail

namespace {

constexpr int kTempAttempts = 16;

// Bytes per millisecond, 0 under a millisecond.
double BlockSpeed(uint32_t bytes, uint32_t ms) { return ms == 0 ? 0.0 : static_cast<double>(bytes) / ms; }

bool TimedOut(uint64_t timeoutMs, uint32_t loopTick) {
    return timeoutMs != 0 && static_cast<uint64_t>(MS_GetTime() - loopTick) > timeoutMs;
}

// Tells the listener of a block; false when the copy is to stop. *limit gets its cap.
bool Report(INetFileCopyProgressListener* listener, const CopyRun& run, uint64_t userValue, uint64_t copied,
            uint64_t total, double speed, uint64_t* limit) {
    *limit = 0;
    int32_t goOn = listener->OnNetFileCopyProgress(userValue, copied, total, speed, limit);
    return goOn != 0 || !run.listenerCancels;
}

void LogDuration(const wchar16* format, const wchar16* path, uint32_t startTick, uint64_t copied) {
    uint32_t used = MS_GetTime() - startTick;
    if (used == 0) return;
    DbgOutputW(2, format, path, static_cast<long long>(used), static_cast<double>(copied) / used);
}

// Creates a new temporary file beside the destination; the name is drawn again when
// one exists, so that nothing already there is opened, followed or removed.
FILE* CreateLocalTemp(const wstring16& folder, wstring16* path) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        if (!JoinCopyPath(folder, CopyTempName(), false, path)) return nullptr;
        FILE* file = OpenStdioFile(path->c_str(), "wbx");
        if (file || errno != EEXIST) return file;
    }
    return nullptr;
}

// Opens and closes path: whether the server has a file there.
bool RemoteFileOpens(CSocketFileClient* client, const wstring16& path) {
    if (!client->OpenFile(path.c_str(), W16("rb"))) return false;
    client->CloseFile();
    return true;
}

// After the rename that was to give the temporary file its name: the protocol's rename
// never replaces, so a temporary file that still opens means the name was taken. A rename
// answered with 0 was refused (or never answered): the name is not known to be taken.
int32_t PlacedResult(CSocketFileClient* client, bool renameAnswered, const wstring16& tempPath,
                     const wchar16* remotePath) {
    if (!renameAnswered) {
        DbgOutputW(2, W16("NetFile(%ls) was not given its name: the rename was refused or not answered\r\n"),
                   remotePath);
        return NET_COPY_FAILED;
    }
    const bool placed = !RemoteFileOpens(client, tempPath);
    if (!client->IsConnect()) return NET_COPY_FAILED;
    if (placed) return NET_COPY_DONE;
    DbgOutputW(2, W16("NetFile(%ls) exists or cannot be replaced, copy dropped\r\n"), remotePath);
    return NET_COPY_EXISTS;
}

int32_t RenameIntoPlace(CSocketFileClient* client, const wstring16& tempPath, const wchar16* remotePath) {
    return PlacedResult(client, client->RenameFile(tempPath.c_str(), remotePath) != 0, tempPath, remotePath);
}

int32_t Finish(int32_t result, const CopyRun& run) {
    return result != NET_COPY_DONE && run.Cancelled() ? NET_COPY_CANCELLED : result;
}

}  // namespace

namespace norb::detail {

CopyRun CopyRun::Plain(uint64_t timeoutMs) {
    CopyRun run;
    run.timeoutMs = timeoutMs;
    run.waitMs = timeoutMs;
    return run;
}

CopyRun CopyRun::Checked(const tagNETCOPYOPTIONS* options) {
    CopyRun run;
    run.listenerCancels = true;
    run.checkFirst = true;
    if (!options) return run;
    run.timeoutMs = options->timeoutMs;
    run.waitMs = options->idleTimeoutMs ? options->idleTimeoutMs : options->timeoutMs;
    run.overwrite = options->overwrite != 0;
    run.update = options->update != 0;
    run.cancel = options->pCancel;
    return run;
}

bool FileCopier::SameAsCurrent(CSocketFileClient* client, const wchar16* remotePath, uint64_t size,
                               const uint8_t digest[16]) {
    uint64_t remoteSize = 0;
    if (!client->QueryFileSize(&remoteSize) || remoteSize != size) return false;
    uint8_t remoteDigest[16];
    return client->GetFileMD5(remotePath, remoteDigest) && memcmp(remoteDigest, digest, 16) == 0;
}

// Every byte the server answered for is not yet every byte stored.
bool FileCopier::TempHoldsAll(CSocketFileClient* client, const wstring16& tempPath, uint64_t size) {
    uint64_t stored = 0;
    const bool sized = client->QueryFileSize(&stored);
    const int32_t closed = client->CloseFile();
    if (sized && stored == size && closed == 1) return true;
    DbgOutputW(2, W16("NetFile(%ls) holds %llu of %llu bytes%ls, copy dropped\r\n"), tempPath.c_str(),
               static_cast<unsigned long long>(stored), static_cast<unsigned long long>(size),
               closed == 1 ? W16("") : W16(" and did not close"));
    return false;
}

// Without a replace of the server's, the old file steps aside under a backup name and the
// new one takes the name, both renames sent at once, so that the name is empty only while
// the server goes from one to the next (if the first fails, the second finds the name
// taken); only then the old one goes, and when the new one did not get the name, the old
// one comes back. A cut in between leaves the old file as the backup.
int32_t FileCopier::ReplaceThroughBackup(CSocketFileClient* client, const wstring16& tempPath,
                                         const wchar16* remotePath) {
    wstring16 backup;
    if (!JoinCopyPath(DestinationFolder(remotePath, true), CopyBackupName(), true, &backup))
        return RenameIntoPlace(client, tempPath, remotePath);
    const bool answered = client->RenameInTurn(remotePath, backup.c_str(), tempPath.c_str(), remotePath);
    const int32_t placed = PlacedResult(client, answered, tempPath, remotePath);
    if (!RemoteFileOpens(client, backup)) return placed;
    if (placed == NET_COPY_DONE) {
        client->DeleteFileW(backup.c_str());
    } else if (client->RenameFile(backup.c_str(), remotePath) == 0 || RemoteFileOpens(client, backup)) {
        DbgOutputW(2, W16("NetFile(%ls) is kept as %ls\r\n"), remotePath, backup.c_str());
    }
    return placed;
}

int32_t FileCopier::PlaceUpload(CSocketFileClient* client, const wstring16& tempPath, const wchar16* remotePath,
                                bool replace) {
    if (!replace) return RenameIntoPlace(client, tempPath, remotePath);
    if (!(client->ServerFeatures() & SOCKET_FILE_FEATURE_REPLACE))
        return ReplaceThroughBackup(client, tempPath, remotePath);
    if (client->ReplaceInOneStep(tempPath.c_str(), remotePath) == 1) return NET_COPY_DONE;
    DbgOutputW(2, W16("NetFile(%ls) cannot be replaced, copy dropped\r\n"), remotePath);
    return NET_COPY_FAILED;
}

CopyOutcome FileCopier::Download(CSocketFileClient* client, const wchar16* remotePath, const wchar16* localPath,
                                 const CopyRun& run, INetFileCopyProgressListener* listener, uint64_t userValue) {
    if (run.Cancelled()) return {NET_COPY_CANCELLED, 0};
    const uint32_t startTick = MS_GetTime();
    uint32_t attributes = 0;
    const bool existed = run.checkFirst && FsFindEntry(localPath, &attributes);
    if (existed) {
        uint8_t digest[16];
        uint64_t size = 0;
        if (run.update && !(attributes & kFileAttrFolder) && DigestRegularFile(localPath, digest, &size) &&
            client->OpenFile(remotePath, W16("rb"))) {
            const bool same = SameAsCurrent(client, remotePath, size, digest);
            client->CloseFile();
            if (same) return {NET_COPY_UNCHANGED, 0};
        }
        if (!run.overwrite || (attributes & kFileAttrFolder)) {
            DbgOutputW(3, W16("local file(%ls) exists, copy skipped\r\n"), localPath);
            return {NET_COPY_EXISTS, 0};
        }
    }

    wstring16 tempPath;
    FILE* temp = CreateLocalTemp(DestinationFolder(localPath, false), &tempPath);
    if (!temp) {
        DbgOutputW(2, W16("local file(%ls) open failed, err is:%d\r\n"), tempPath.c_str(), errno);
        client->CloseFile();
        return {NET_COPY_FAILED, 0};
    }

    CopyWatch watch(client, run.waitMs);
    int32_t result = NET_COPY_FAILED;
    uint64_t copied = 0;
    if (!client->OpenFile(remotePath, W16("rb"))) {
        DbgOutputW(2, W16("NetFile(%ls) open failed\r\n"), remotePath);
        result = NET_COPY_MISSING;
    } else {
        uint64_t size = 0;
        // No answer at all is a failure, not an empty file.
        bool sized = client->QueryFileSize(&size);
        DbgOutputA(2, "net file size is %llu\r\n", static_cast<unsigned long long>(size));
        if (sized) StdioReserve(temp, size);
        CopyPipeline pipe(client, nullptr);
        const uint32_t loopTick = MS_GetTime();
        uint64_t issued = 0;
        bool stopped = false;
        while (sized && !stopped && copied < size) {
            if (TimedOut(run.timeoutMs, loopTick) || run.Cancelled()) break;
            while (pipe.HasRoom() && issued < size) {
                uint32_t want = size - issued < kBlock ? static_cast<uint32_t>(size - issued) : kBlock;
                pipe.Issue(issued, want, run.cancel);
                issued += want;
            }
            const uint32_t blockTick = MS_GetTime();
            CopyBlock* block = pipe.Front();
            uint32_t got = pipe.Complete(watch.AnswerWait(), blockTick);
            if (got == 0) {
                watch.NoteUnanswered(remotePath, blockTick);
                DbgOutputA(2, "Read Net File return == 0!!\r\n");
                break;
            }
            uint32_t written = 0;
            while (written < got) {
                size_t n = fwrite(block->bytes.get() + written, 1, got - written, temp);
                if (n == 0) break;
                written += static_cast<uint32_t>(n);
            }
            if (written < got) break;
            // A short block: what was asked beyond it is asked again from where it ended.
            if (got < block->count) {
                pipe.CancelAll();
                issued = copied + got;
            }
            const double speed = BlockSpeed(got, MS_GetTime() - blockTick);
            copied += got;
            if (listener) {
                uint64_t limit = 0;
                stopped = !Report(listener, run, userValue, copied, size, speed, &limit);
                client->LimitReadSpeed(limit);
            }
            if (copied < size && !watch.FastEnough(remotePath, copied)) break;
        }
        if (stopped) result = NET_COPY_CANCELLED;
        if (sized && copied == size) result = NET_COPY_DONE;
    }

    // A failed flush loses bytes as surely as a failed write.
    if (fclose(temp) != 0) result = NET_COPY_FAILED;
    // Closed first: its time is the reference, and an open file's times may not be read.
    RemoveStaleTemps(DestinationFolder(localPath, false), tempPath, LastWriteTime(tempPath.c_str()));
    client->CloseFileWithin(watch.CleanupWait());
    if (result == NET_COPY_DONE) {
        // Over an existing file in one step, so that the name never goes missing.
        const bool placed =
            existed ? FsMoveReplace(tempPath.c_str(), localPath) : FsMoveNoReplace(tempPath.c_str(), localPath);
        if (!placed) {
            DbgOutputW(2, W16("local file(%ls) exists or cannot be replaced, copy dropped\r\n"), localPath);
            result = NET_COPY_EXISTS;
        }
    }
    if (result != NET_COPY_DONE) FsDeleteFile(tempPath.c_str());
    LogDuration(W16("download file %ls, used %lldms, speed is %.2f K/s!!\r\n"), remotePath, startTick, copied);
    return {Finish(result, run), result == NET_COPY_DONE ? copied : 0};
}

CopyOutcome FileCopier::Upload(CSocketFileClient* client, const wchar16* localPath, const wchar16* remotePath,
                               const CopyRun& run, INetFileCopyProgressListener* listener, uint64_t userValue) {
    if (run.Cancelled()) return {NET_COPY_CANCELLED, 0};
    const uint32_t startTick = MS_GetTime();
    wstring16 tempPath;
    if (!JoinCopyPath(DestinationFolder(remotePath, true), CopyTempName(), true, &tempPath)) {
        return {NET_COPY_BAD_NAME, 0};
    }

    FILE* local = OpenRegularStdioFile(localPath, "rb");
    if (!local) {
        DbgOutputW(2, W16("local file(%ls) open failed, err is:%d\r\n"), localPath, errno);
        client->CloseFile();
        client->DeleteFileW(tempPath.c_str());
        return {NET_COPY_MISSING, 0};
    }

    CopyWatch watch(client, run.waitMs);
    int32_t result = NET_COPY_FAILED;
    uint64_t copied = 0;
    bool existed = false;
    const int64_t size = StdioFileSize(local);
    if (size >= 0 && run.checkFirst && client->OpenFile(remotePath, W16("rb"))) {
        existed = true;
        uint8_t digest[16];
        uint64_t digested = 0;
        if (run.update && DigestRegularFile(localPath, digest, &digested) &&
            SameAsCurrent(client, remotePath, digested, digest)) {
            result = NET_COPY_UNCHANGED;
        } else if (!run.overwrite) {
            DbgOutputW(3, W16("NetFile(%ls) exists, copy skipped\r\n"), remotePath);
            result = NET_COPY_EXISTS;
        }
        client->CloseFile();
    }
    if (size >= 0 && result == NET_COPY_FAILED) {
        DbgOutputA(2, "local file size is %llu\r\n", static_cast<unsigned long long>(size));
        if (!client->OpenFile(tempPath.c_str(), W16("wb"))) {
            DbgOutputW(2, W16("NetFile(%ls) open failed\r\n"), tempPath.c_str());
        } else {
            CopyPipeline pipe(client, local);
            const uint32_t loopTick = MS_GetTime();
            bool stopped = false;
            uint64_t issued = 0;
            while (!stopped && copied < static_cast<uint64_t>(size)) {
                if (TimedOut(run.timeoutMs, loopTick) || run.Cancelled()) break;
                // Blocks of the size the file had at the start; one that then finds the
                // file shorter fails its write.
                while (pipe.HasRoom() && issued < static_cast<uint64_t>(size)) {
                    const uint64_t rest = static_cast<uint64_t>(size) - issued;
                    const uint32_t count = rest < kBlock ? static_cast<uint32_t>(rest) : kBlock;
                    pipe.Issue(issued, count, run.cancel);
                    issued += count;
                }
                const uint32_t blockTick = MS_GetTime();
                const uint32_t filled = pipe.Front()->count;
                uint32_t written = pipe.Complete(watch.AnswerWait(), blockTick);
                if (written == 0) watch.NoteUnanswered(remotePath, blockTick);
                if (written < filled) {
                    // A local file that shrank since it was sized ended its block early.
                    const bool shrank = StdioFileSize(local) < static_cast<int64_t>(copied + filled);
                    DbgOutputA(2, shrank ? "Read local File return 0!!\r\n" : "Write Net File failed!!\r\n");
                    break;
                }
                const double speed = BlockSpeed(filled, MS_GetTime() - blockTick);
                copied += filled;
                if (listener) {
                    uint64_t limit = 0;
                    stopped = !Report(listener, run, userValue, copied, size, speed, &limit);
                    client->LimitWriteSpeed(limit);
                }
                if (copied < static_cast<uint64_t>(size) && !watch.FastEnough(remotePath, copied)) break;
            }
            if (stopped) result = NET_COPY_CANCELLED;
            if (copied == static_cast<uint64_t>(size)) result = NET_COPY_DONE;
        }
    }

    fclose(local);
    if (result == NET_COPY_UNCHANGED || result == NET_COPY_EXISTS) return {result, 0};
    if (result == NET_COPY_DONE && !TempHoldsAll(client, tempPath, static_cast<uint64_t>(size))) {
        result = NET_COPY_FAILED;
    }
    client->CloseFileWithin(watch.CleanupWait());
    if (result == NET_COPY_DONE) result = PlaceUpload(client, tempPath, remotePath, existed);
    if (result != NET_COPY_DONE) client->DeleteFileWithin(tempPath.c_str(), watch.CleanupWait());
    LogDuration(W16("upload file %ls, used %lldms, speed is %.2f K/s!!\r\n"), remotePath, startTick, copied);
    return {Finish(result, run), result == NET_COPY_DONE ? copied : 0};
}

}  // namespace norb::detail

extern "C" {

int32_t SocketFileCopyFromServer(CSocketFileClient* pClient, const wchar16* remotePath, const wchar16* localPath,
                                 uint64_t timeoutMs, INetFileCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient || !remotePath || !localPath) return 0;
    return FileCopier::Download(pClient, remotePath, localPath, CopyRun::Plain(timeoutMs), pListener, userValue)
                       .result == NET_COPY_DONE
               ? 1
               : 0;
}

int32_t SocketFileCopyToServer(CSocketFileClient* pClient, const wchar16* localPath, const wchar16* remotePath,
                               uint64_t timeoutMs, INetFileCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient || !remotePath || !localPath) return 0;
    return FileCopier::Upload(pClient, localPath, remotePath, CopyRun::Plain(timeoutMs), pListener, userValue).result ==
                   NET_COPY_DONE
               ? 1
               : 0;
}

int32_t SocketFileCopyFromServerChecked(CSocketFileClient* pClient, const wchar16* remotePath, const wchar16* localPath,
                                        const tagNETCOPYOPTIONS* pOptions, INetFileCopyProgressListener* pListener,
                                        uint64_t userValue) {
    if (!pClient || !remotePath || !localPath) return NET_COPY_FAILED;
    return FileCopier::Download(pClient, remotePath, localPath, CopyRun::Checked(pOptions), pListener, userValue)
        .result;
}

int32_t SocketFileCopyToServerChecked(CSocketFileClient* pClient, const wchar16* localPath, const wchar16* remotePath,
                                      const tagNETCOPYOPTIONS* pOptions, INetFileCopyProgressListener* pListener,
                                      uint64_t userValue) {
    if (!pClient || !remotePath || !localPath) return NET_COPY_FAILED;
    return FileCopier::Upload(pClient, localPath, remotePath, CopyRun::Checked(pOptions), pListener, userValue).result;
}

}  // extern "C"
