// CMultiThreadDownload: one block of a remote file into its place in a local file, on a
// thread of its own, resumed from the bytes already copied after every failure.
#include "http/curl_api.h"

#include "platform/file_system.h"
#include "platform/stdio_file.h"
#include "platform/text_convert.h"

#include <memory>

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

CMultiThreadDownload::~CMultiThreadDownload() { CancelDownload(); }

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

int32_t CMultiThreadDownload::DownloadOneBlock(tagMTDOWNLOAD_THREADINFO* pInfo) {
    tagMTDOWNLOAD_BLOCK* block = pInfo->pBlock;
    CHttpFileClient& client = pInfo->client;
    const uint64_t total = static_cast<uint64_t>(block->endPos - block->startPos);
    if (block->copiedSize == total) return 0;

    int32_t success = 0;
    if (!client.OpenFile(block->url.GetString(), &block->caBundle, block->bearerToken.GetString(),
                         block->extraHeader.GetString(), block->httpAuth, block->userName.GetString(),
                         block->password.GetString(), block->useProxy, block->proxyType, block->proxy.GetString(),
                         block->proxyUserName.GetString(), block->proxyPassword.GetString())) {
        DbgOutputA(2, "NetFile(%s) open failed\r\n", UrlForLog(block->url.GetString()).c_str());
    } else if (FILE* local = OpenStdioFile(NarrowToWide(block->localPath.GetString()).c_str(), "r+b")) {
        // Pieces go to the file as they are, so that the copied size never runs ahead of it.
        setvbuf(local, nullptr, _IONBF, 0);
        const int64_t from = block->startPos + static_cast<int64_t>(block->copiedSize);
        if (!StdioSeek(local, from, SEEK_SET)) {
            DbgOutputA(2, "local file(%s) seek failed, err is:%s\r\n", block->localPath.GetString(),
                       FsLastErrorText().c_str());
        } else {
            DbgOutputA(2, "StartPos = %lld, Copied Size = %lld, total need=%lld!!\r\n",
                       static_cast<long long>(block->startPos), static_cast<long long>(block->copiedSize),
                       static_cast<long long>(total));
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[mReadSize]);
            client.SeekFile(from, 0);
            uint64_t clientLimit = 0;  // the open dropped any limit
            uint64_t pieceTick = MS_GetTime();
            while (block->copiedSize < total) {
                if (mCancel) {
                    DbgOutputA(2, "force stopping!!\r\n");
                    break;
                }
                const uint64_t left = total - block->copiedSize;
                const uint32_t ask = left < mReadSize ? static_cast<uint32_t>(left) : mReadSize;
                const uint64_t readTick = MS_GetTime();
                const uint32_t n = client.ReadFile_Continue(buffer.get(), ask, 10000);
                if (n == 0) {
                    DbgOutputA(2, "Read Net File return == 0!!\r\n");
                    break;
                }
                if (fwrite(buffer.get(), 1, n, local) != n) break;
                block->copiedSize += n;
                if (mCancel) {
                    DbgOutputA(2, "force stopping!!\r\n");
                    break;
                }
                const uint64_t elapsed = ElapsedMs(pieceTick);
                if (elapsed) {
                    block->speed = static_cast<double>(n) / static_cast<double>(elapsed);
                    pieceTick = MS_GetTime();
                }
                if (INetFileCopyProgressListener* listener = mpProgressListener) {
                    uint64_t limit = 0;
                    listener->OnNetFileCopyProgress(mUserValue, block->copiedSize, total, block->speed, &limit);
                    // The listener names a limit only after a piece, and the client paces the
                    // reads after that: a piece read without a limit, as the first one is, is
                    // paced here, so that the limit holds from the first byte. A cancel cuts
                    // the pause short.
                    const uint64_t pauseMs = clientLimit == 0 ? RateLimitPauseMs(limit, n, readTick) : 0;
                    if (pauseMs) mStopEvent.WaitUS(pauseMs * 1000);
                    client.LimitReadSpeed(limit);
                    clientLimit = limit;
                }
                mPauseEvent.Wait();
            }
            success = block->copiedSize == total ? 1 : 0;
        }
        if (fclose(local) != 0) success = 0;
    } else {
        DbgOutputA(2, "local file(%s) open failed, err is:%s\r\n", block->localPath.GetString(),
                   FsLastErrorText().c_str());
    }
    client.CloseFile();
    block->speed = 0.0;

    if (!mCancel) {
        if (IMultiThreadDownloadFailedListener* listener = mpResultListener) {
            listener->OnBlockDownloadResult(mUserValue, success);
        }
    }
    if (success) return 0;
    // After a cancel, or a wait that asked the thread to end, no retry follows, so there is
    // nothing to pause for.
    if (mCancel || pInfo->thread.IsThreadNeedExit()) return 0;
    mStopEvent.WaitUS(5000000);
    return mCancel ? 0 : 1;
}
