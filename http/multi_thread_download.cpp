// CMultiThreadDownload: one block of a remote file into its place in a local file, on a
// thread of its own, resumed from the bytes already copied after every failure.
#include "http/curl_api.h"

#include "http/block_download_state.h"
#include "http/client_block_source.h"

#include "platform/file_system.h"
#include "platform/stdio_file.h"
#include "platform/text_convert.h"

#include <string>

using namespace norb::detail;

CMultiThreadDownload::CMultiThreadDownload()
    : mDownloading(0),
      mReadSize(0x80000),
      mCancel(0),
      mPauseEvent(nullptr, 1),
      mStopEvent(nullptr, 0),
      mpProgressListener(nullptr),
      mpResultListener(nullptr),
      mUserValue(0) {}

CMultiThreadDownload::~CMultiThreadDownload() {
    CancelDownload();
    ForgetBlockDownload(this);
}

void CMultiThreadDownload::DownloadFile(int32_t bWait, tagMTDOWNLOAD_BLOCK* pBlock, uint32_t readSize,
                                        INetFileCopyProgressListener* pProgressListener,
                                        IMultiThreadDownloadFailedListener* pResultListener, uint64_t userValue) {
    CancelDownload();
    if (!pBlock) return;
    mDownloading = 1;
    mReadSize = readSize ? readSize : 0x80000;
    mCancel = 0;
    mPauseEvent.Set();
    mStopEvent.Reset();
    mpProgressListener = pProgressListener;
    mpResultListener = pResultListener;
    mUserValue = userValue;
    mThreadInfo.pBlock = pBlock;
    ResetAttempts(this);
    mThreadInfo.thread.StartThread("MT_ONEBLOCK", this, reinterpret_cast<uint64_t>(&mThreadInfo), 0, 0x200000, 0);
    if (bWait) WaitForDownloadEnd();
}

void CMultiThreadDownload::CancelDownload() {
    DbgOutputA(2, "CancelDownload +++!!\r\n");
    mCancel = 1;
    mpProgressListener = nullptr;
    mpResultListener = nullptr;
    mUserValue = 0;
    mPauseEvent.Set();
    mStopEvent.Set();
    mThreadInfo.client.CloseFile();
    mThreadInfo.thread.StopThread();
    mDownloading = 0;
    DbgOutputA(2, "CancelDownload ---!!\r\n");
}

void CMultiThreadDownload::PauseDownload() {
    if (mDownloading) mPauseEvent.Reset();
}

void CMultiThreadDownload::ResumeDownload() {
    if (mDownloading) mPauseEvent.Set();
}

int32_t CMultiThreadDownload::IsDownloadingStart() { return mDownloading; }

void CMultiThreadDownload::RequireFileValidator(const char* pValidator) {
    mThreadInfo.client.RequireFileValidator(pValidator);
}

void CMultiThreadDownload::LimitLowSpeed(uint32_t bytesPerSecond, uint32_t seconds) {
    mThreadInfo.client.LimitLowSpeed(bytesPerSecond, seconds);
}

void CMultiThreadDownload::SetRetryPolicy(uint32_t maxFailedAttempts, uint32_t backoffBaseMs) {
    BlockRetryPolicy policy;
    policy.maxFailures = maxFailedAttempts;
    policy.backoffBaseMs = backoffBaseMs;
    policy.growing = true;
    norb::detail::SetRetryPolicy(this, policy);
}

int32_t CMultiThreadDownload::GetLastAttemptFailure(tagHTTPDOWNLOAD_FAILURE* pFailure) {
    const tagHTTPDOWNLOAD_FAILURE failure = LastAttemptFailureOf(this);
    if (pFailure) *pFailure = failure;
    return failure.reason != NORB_DOWNLOAD_OK ? 1 : 0;
}

// A wait lets the running attempt finish (the thread is asked to end, so no retry follows)
// instead of cutting its transfer short.
void CMultiThreadDownload::WaitForDownloadEnd() {
    mThreadInfo.thread.StopThread();
    mThreadInfo.client.CloseFile();
    mDownloading = 0;
}

int32_t CMultiThreadDownload::ThreadLoop(uint64_t param) {
    return DownloadOneBlock(reinterpret_cast<tagMTDOWNLOAD_THREADINFO*>(param));
}

namespace {

// A block's pieces as the caller's record counts them, told to the progress listener, who
// can name a speed limit but not stop the download; the pause point follows each piece.
class BlockProgressAdapter : public BlockCopyListener {
public:
    BlockProgressAdapter(tagMTDOWNLOAD_BLOCK* block, std::atomic<INetFileCopyProgressListener*>* listener,
                         const std::atomic<uint64_t>* userValue, CBaseEvent* pauseEvent)
        : mBlock(block), mListener(listener), mUserValue(userValue), mPauseEvent(pauseEvent) {}
    bool OnBlockCopied(const BlockProgress& progress, uint64_t* speedLimit) override {
        mBlock->copiedSize = progress.done - static_cast<uint64_t>(mBlock->startPos);
        if (progress.blockBytesPerMs > 0) mBlock->speed = progress.blockBytesPerMs;
        if (INetFileCopyProgressListener* listener = *mListener) {
            *speedLimit = 0;
            listener->OnNetFileCopyProgress(*mUserValue, mBlock->copiedSize,
                                            progress.total - static_cast<uint64_t>(mBlock->startPos), mBlock->speed,
                                            speedLimit);
        }
        mPauseEvent->Wait();
        return true;
    }

private:
    tagMTDOWNLOAD_BLOCK* mBlock;
    std::atomic<INetFileCopyProgressListener*>* mListener;
    const std::atomic<uint64_t>* mUserValue;
    CBaseEvent* mPauseEvent;
};

tagHTTPDOWNLOAD_FAILURE LocalFileFailure(const char* what, const char* path) {
    return MakeDownloadFailure(NORB_DOWNLOAD_DISK, 0, 0,
                               std::string("local file ") + path + " " + what + ": " + FsLastErrorText());
}

}  // namespace

int32_t CMultiThreadDownload::DownloadOneBlock(tagMTDOWNLOAD_THREADINFO* pInfo) {
    tagMTDOWNLOAD_BLOCK* block = pInfo->pBlock;
    CHttpFileClient& client = pInfo->client;
    const uint64_t total = static_cast<uint64_t>(block->endPos - block->startPos);
    const uint64_t copiedBefore = block->copiedSize;

    int32_t success = 0;
    tagHTTPDOWNLOAD_FAILURE failure{};
    if (block->copiedSize == total) {
        // Nothing to fetch: the block is complete, and its listener hears so like any other.
        success = 1;
    } else if (!client.OpenFile(block->url.GetString(), &block->caBundle, block->bearerToken.GetString(),
                                block->extraHeader.GetString(), block->httpAuth, block->userName.GetString(),
                                block->password.GetString(), block->useProxy, block->proxyType,
                                block->proxy.GetString(), block->proxyUserName.GetString(),
                                block->proxyPassword.GetString())) {
        failure = OpenFailure();
        DbgOutputA(2, "NetFile(%s) open failed\r\n", UrlForLog(block->url.GetString()).c_str());
    } else if (FILE* local = OpenStdioFile(NarrowToWide(block->localPath.GetString()).c_str(), "r+b")) {
        const int64_t from = block->startPos + static_cast<int64_t>(block->copiedSize);
        if (!StdioSeek(local, from, SEEK_SET)) {
            failure = LocalFileFailure("seek failed", block->localPath.GetString());
            DbgOutputA(2, "local file(%s) seek failed, err is:%s\r\n", block->localPath.GetString(),
                       FsLastErrorText().c_str());
        } else {
            DbgOutputA(2, "StartPos = %lld, Copied Size = %lld, total need=%lld!!\r\n",
                       static_cast<long long>(block->startPos), static_cast<long long>(block->copiedSize),
                       static_cast<long long>(total));
            client.SeekFile(from, 0);
            ClientBlockSource source(&client);
            StdioBlockSink sink(local);
            BlockCopySettings settings;
            // Counted in file offsets, so that the source and the record agree on the range.
            settings.done = static_cast<uint64_t>(from);
            settings.total = static_cast<uint64_t>(block->endPos);
            settings.blockSize = mReadSize;
            settings.readTimeoutMs = 10000;
            settings.cancel = &mCancel;
            settings.wake = &mStopEvent;
            BlockProgressAdapter adapter(block, &mpProgressListener, &mUserValue, &mPauseEvent);
            uint64_t done = settings.done;
            const BlockCopyEnd end = CopyBlocks(source, sink, settings, &adapter, &done);
            block->copiedSize = done - static_cast<uint64_t>(block->startPos);
            switch (end) {
            case BlockCopyEnd::kCancelled: DbgOutputA(2, "force stopping!!\r\n"); break;
            case BlockCopyEnd::kWriteFailed:
                failure = LocalFileFailure("write failed", block->localPath.GetString());
                break;
            default: break;
            }
            success = block->copiedSize == total ? 1 : 0;
        }
        if (fclose(local) != 0) {
            if (success) failure = LocalFileFailure("close failed", block->localPath.GetString());
            success = 0;
        }
    } else {
        failure = LocalFileFailure("open failed", block->localPath.GetString());
        DbgOutputA(2, "local file(%s) open failed, err is:%s\r\n", block->localPath.GetString(),
                   FsLastErrorText().c_str());
    }
    if (!success && failure.reason == NORB_DOWNLOAD_OK) {
        failure = MakeDownloadFailure(NORB_DOWNLOAD_STALLED, 0, 0,
                                      "the transfer broke off or brought nothing for 10 s at byte " +
                                          std::to_string(block->copiedSize) + " of " + std::to_string(total));
    }
    client.CloseFile();
    block->speed = 0.0;
    const uint32_t failures = NoteAttempt(this, failure, block->copiedSize > copiedBefore);

    if (!mCancel) {
        if (IMultiThreadDownloadFailedListener* listener = mpResultListener) {
            listener->OnBlockDownloadResult(mUserValue, success);
        }
    }
    if (success) return 0;
    // After a cancel, or a wait that asked the thread to end, no retry follows, so there is
    // nothing to pause for.
    if (mCancel || pInfo->thread.IsThreadNeedExit()) return 0;
    const BlockRetryPolicy policy = RetryPolicyOf(this);
    if (policy.maxFailures && failures >= policy.maxFailures) return 0;
    mStopEvent.WaitUS(RetryPauseMs(policy, failures) * 1000);
    return mCancel ? 0 : 1;
}
