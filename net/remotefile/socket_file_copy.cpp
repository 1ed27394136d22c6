// Whole-file copies in 512 KiB blocks through a temporary file beside the destination,
// which takes the destination's name only once every byte is in.
#include <norb/remotefile.h>

#include "net/remotefile/copy_paths.h"
#include "platform/file_move.h"
#include "platform/file_system.h"
#include "platform/stdio_file.h"

#include <errno.h>

#include <memory>

using namespace norb::detail;

namespace {
constexpr uint32_t kBlock = 0x80000;
}

namespace norb::detail {

// One block of a copy and the request that moves it.
struct CopyBlock {
    // Room for a write request in front of the bytes, so that an upload sends the block
    // without copying it.
    static constexpr size_t kRoom = sizeof(tagSOCKETFILEREQWRITE);
    std::unique_ptr<uint8_t[]> storage{new uint8_t[kRoom + kBlock]};
    uint8_t* bytes = storage.get() + kRoom;
    uint32_t count = 0;
    void* request = nullptr;  // the client's pending call
};

// The blocks of one copy in flight, oldest first. While the client has no speed limit in
// the copy's direction, up to kDepth requests are out at once, so that the server reads
// the next block while this side writes the last one; with a limit there is one at a time,
// exactly as block-by-block calls do it. Progress, limit and result stay per block.
class CopyPipeline {
public:
    CopyPipeline(CSocketFileClient* client, bool write) : mClient(client), mWrite(write) {}
    ~CopyPipeline() { CancelAll(); }
    CopyPipeline(const CopyPipeline&) = delete;
    CopyPipeline& operator=(const CopyPipeline&) = delete;

    bool HasRoom() const { return mUsed < (mClient->IsSpeedLimited(mWrite) ? 1 : kDepth); }
    bool Empty() const { return mUsed == 0; }
    // The block that Issue sends next (an upload fills it first).
    CopyBlock* Free() { return &mBlocks[(mHead + mUsed) % kDepth]; }
    CopyBlock* Front() { return &mBlocks[mHead]; }
    void Issue(uint64_t offset, uint32_t count) {
        CopyBlock* block = Free();
        block->count = count;
        block->request = mClient->BeginTransfer(mWrite, offset, block->bytes, count, true);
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
        for (; mUsed > 0; --mUsed, mHead = (mHead + 1) % kDepth) mClient->CancelTransfer(static_cast<CSocketFileClient::Pending*>(mBlocks[mHead].request));
        mHead = 0;
    }

private:
    static constexpr int kDepth = 4;
    CSocketFileClient* mClient;
    bool mWrite;
    CopyBlock mBlocks[kDepth];
    int mHead = 0;
    int mUsed = 0;
};

}  // namespace norb::detail

namespace {

constexpr uint64_t kNoTimeout = 0;
constexpr int kTempAttempts = 16;

// Bytes per millisecond, 0 under a millisecond.
double BlockSpeed(uint32_t bytes, uint32_t ms) { return ms == 0 ? 0.0 : static_cast<double>(bytes) / ms; }

bool TimedOut(uint64_t timeoutMs, uint32_t loopTick) {
    return timeoutMs != kNoTimeout && static_cast<uint64_t>(MS_GetTime() - loopTick) > timeoutMs;
}

uint64_t Report(INetFileCopyProgressListener* listener, uint64_t userValue, uint64_t copied, uint64_t total,
                double speed) {
    uint64_t limit = 0;
    listener->OnNetFileCopyProgress(userValue, copied, total, speed, &limit);
    return limit;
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

}  // namespace

extern "C" {

int32_t SocketFileCopyFromServer(CSocketFileClient* pClient, const wchar16* remotePath, const wchar16* localPath,
                                 uint64_t timeoutMs, INetFileCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient || !remotePath || !localPath) return 0;
    const uint32_t startTick = MS_GetTime();
    wstring16 tempPath;
    FILE* temp = CreateLocalTemp(DestinationFolder(localPath, false), &tempPath);
    if (!temp) {
        DbgOutputW(2, W16("local file(%ls) open failed, err is:%d"), tempPath.c_str(), errno);
        pClient->CloseFile();
        return 0;
    }

    int32_t result = 0;
    uint64_t copied = 0;
    if (!pClient->OpenFile(remotePath, W16("rb"))) {
        DbgOutputW(2, W16("NetFile(%ls) open failed"), remotePath);
    } else {
        uint64_t size = 0;
        // No answer at all is a failure, not an empty file.
        bool sized = pClient->QueryFileSize(&size);
        DbgOutputA(2, "net file size is %llu", static_cast<unsigned long long>(size));
        CopyPipeline pipe(pClient, false);
        const uint32_t loopTick = MS_GetTime();
        uint64_t issued = 0;
        while (sized && copied < size) {
            if (TimedOut(timeoutMs, loopTick)) break;
            while (pipe.HasRoom() && issued < size) {
                uint32_t want = size - issued < kBlock ? static_cast<uint32_t>(size - issued) : kBlock;
                pipe.Issue(issued, want);
                issued += want;
            }
            const uint32_t blockTick = MS_GetTime();
            CopyBlock* block = pipe.Front();
            uint32_t got = pipe.Complete(timeoutMs, blockTick);
            if (got == 0) {
                DbgOutputA(2, "Read Net File return == 0!!");
                break;
            }
            uint32_t written = 0;
            while (written < got) {
                size_t n = fwrite(block->bytes + written, 1, got - written, temp);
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
            if (pListener) pClient->LimitReadSpeed(Report(pListener, userValue, copied, size, speed));
        }
        result = sized && copied == size ? 1 : 0;
    }

    // A failed flush loses bytes as surely as a failed write.
    if (fclose(temp) != 0) result = 0;
    pClient->CloseFile();
    if (result && !FsMoveNoReplace(tempPath.c_str(), localPath)) {
        DbgOutputW(2, W16("local file(%ls) exists or cannot be replaced, copy dropped"), localPath);
        result = 0;
    }
    if (!result) FsDeleteFile(tempPath.c_str());
    LogDuration(W16("download file %ls, used %lldms, speed is %.2f K/s!!"), remotePath, startTick, copied);
    return result;
}

int32_t SocketFileCopyToServer(CSocketFileClient* pClient, const wchar16* localPath, const wchar16* remotePath,
                               uint64_t timeoutMs, INetFileCopyProgressListener* pListener, uint64_t userValue) {
    if (!pClient || !remotePath || !localPath) return 0;
    const uint32_t startTick = MS_GetTime();
    wstring16 tempPath;
    if (!JoinCopyPath(DestinationFolder(remotePath, true), CopyTempName(), true, &tempPath)) return 0;

    FILE* local = OpenStdioFile(localPath, "rb");
    if (!local) {
        DbgOutputW(2, W16("local file(%ls) open failed, err is:%d"), localPath, errno);
        pClient->CloseFile();
        pClient->DeleteFileW(tempPath.c_str());
        return 0;
    }

    int32_t result = 0;
    uint64_t copied = 0;
    const int64_t size = StdioFileSize(local);
    if (size >= 0) {
        DbgOutputA(2, "local file size is %llu", static_cast<unsigned long long>(size));
        if (!pClient->OpenFile(tempPath.c_str(), W16("wb"))) {
            DbgOutputW(2, W16("NetFile(%ls) open failed"), tempPath.c_str());
        } else {
            CopyPipeline pipe(pClient, true);
            const uint32_t loopTick = MS_GetTime();
            bool endOfFile = false;
            uint64_t issued = 0;
            while (copied < static_cast<uint64_t>(size)) {
                if (TimedOut(timeoutMs, loopTick)) break;
                while (pipe.HasRoom() && !endOfFile && issued < static_cast<uint64_t>(size)) {
                    CopyBlock* block = pipe.Free();
                    uint32_t filled = 0;
                    while (filled < kBlock) {
                        size_t n = fread(block->bytes + filled, 1, kBlock - filled, local);
                        if (n == 0) break;
                        filled += static_cast<uint32_t>(n);
                    }
                    if (filled == 0) {
                        endOfFile = true;
                        break;
                    }
                    pipe.Issue(issued, filled);
                    issued += filled;
                }
                if (pipe.Empty()) {
                    DbgOutputA(2, "Read local File return 0!!");
                    break;
                }
                const uint32_t blockTick = MS_GetTime();
                const uint32_t filled = pipe.Front()->count;
                uint32_t written = pipe.Complete(timeoutMs, blockTick);
                if (written < filled) {
                    DbgOutputA(2, "Write Net File failed!!");
                    break;
                }
                const double speed = BlockSpeed(filled, MS_GetTime() - blockTick);
                copied += filled;
                if (pListener) pClient->LimitWriteSpeed(Report(pListener, userValue, copied, size, speed));
            }
            result = copied == static_cast<uint64_t>(size) ? 1 : 0;
        }
    }

    fclose(local);
    pClient->CloseFile();
    if (result) {
        // The server answers 1 whether the rename happened or not: a temporary file that
        // still opens means the destination was not replaced.
        bool renamed = pClient->RenameFile(tempPath.c_str(), remotePath) != 0;
        if (renamed && pClient->OpenFile(tempPath.c_str(), W16("rb"))) {
            pClient->CloseFile();
            renamed = false;
        }
        if (!renamed || !pClient->IsConnect()) {
            DbgOutputW(2, W16("NetFile(%ls) exists or cannot be replaced, copy dropped"), remotePath);
            result = 0;
        }
    }
    if (!result) pClient->DeleteFileW(tempPath.c_str());
    LogDuration(W16("upload file %ls, used %lldms, speed is %.2f K/s!!"), remotePath, startTick, copied);
    return result;
}

}  // extern "C"
