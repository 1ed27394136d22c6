// CHttpFileClient: a remote file read like a local one, with a read-ahead thread that
// fills the reader's own buffer straight from libcurl.
#include "http/curl_api.h"
#include "base/flag.h"

#include "platform/clock.h"

using namespace norb::detail;

namespace {

constexpr const char* kOpenName = "CHttpFileClient::OpenFile";
constexpr const char* kCloseName = "CHttpFileClient::CloseFile";

// A hand-over between the reader and the read thread takes a fraction of a millisecond:
// the waiting side watches the other's sequence number on the CPU for about that long
// before it sleeps on its event, so that most hand-overs cost no wake-up.
bool SpinUntilChanged(const std::atomic<uint32_t>& sequence, uint32_t seen, int64_t spinNs) {
    const int64_t deadline = CounterNow() + spinNs;
    do {
        for (int i = 0; i < 64; ++i) {
            if (sequence.load(std::memory_order_acquire) != seen) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (CounterNow() < deadline);
    return false;
}

constexpr int64_t kReaderSpinNs = 200000;  // the read thread fills 512 KiB in about that time
constexpr int64_t kThreadSpinNs = 50000;

// base + offset, held at the ends of the 64-bit range.
int64_t Offset(int64_t base, int64_t offset) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(base, offset, &sum)) return sum;
    return offset > 0 ? INT64_MAX : 0;
}

}  // namespace

CHttpFileClient::CHttpFileClient()
    : mClosing(0),
      mCancel(0),
      mFilePos(0),
      mRestart(1),
      mTransferRunning(0),
      mDataWanted(nullptr, 0),
      mRequestFilled(nullptr, 0),
      mReaderIdle(nullptr, 1),
      mLastRecvTick(0),
      mWindowStartTick(0),
      mWindowBytes(0),
      mRealTimeSpeed(0.0),
      mSpeedLimit(0),
      mBodyComplete(0),
      mFillSeq(0),
      mLendSeq(0) {
    mReaderIdle.Set();
}

CHttpFileClient::~CHttpFileClient() {
    CloseFile();
    ForgetRequirements(this);
}

int32_t CHttpFileClient::OpenFile(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                                  const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName,
                                  const char* pPassword, int32_t bUseProxy, int32_t nProxyType, const char* pProxy,
                                  const char* pProxyUserName, const char* pProxyPassword) {
    const std::string url = UrlForLog(pUrl);
    DbgOutputA(2, "%s: %s\r\n", kOpenName, url.c_str());
    CloseFile();
    int32_t ok = 0;
    {
        CAutoBaseLock guard(&mMainLock);
        ok = OpenHttpFile(&mFileInfo, pUrl, pCABundle, pBearerToken, pExtraHeader, nHttpAuth, pUserName, pPassword,
                          bUseProxy, nProxyType, pProxy, pProxyUserName, pProxyPassword);
        if (ok && !ApplyRequirements(&mFileInfo, RequirementsOf(this))) ok = 0;
        mRestart = 1;
        StoreFlag(&mClosing, 0);
        StoreFlag(&mCancel, 0);
        mFilePos = 0;
        mLastRecvTick = 0;
        mWindowStartTick = 0;
        mWindowBytes = 0;
        mRealTimeSpeed = 0.0;
        mSpeedLimit = 0;
        mBodyComplete = 0;
    }
    if (!ok) CloseFile();
    DbgOutputA(2, "%s: %s, %s\r\n", kOpenName, url.c_str(), ok ? "SUCCESS" : "FAILED!");
    return ok;
}

void CHttpFileClient::PrepareClose() {
    DbgOutputA(2, "%s: +++\r\n", "CHttpFileClient::PrepareClose");
    StoreFlag(&mClosing, 1);
    DbgOutputA(2, "%s: ---\r\n", "CHttpFileClient::PrepareClose");
}

int32_t CHttpFileClient::CloseFile() {
    DbgOutputA(2, "%s: +++\r\n", kCloseName);
    {
        // Under the buffer lock, so that a reader either sees the flag or is waited for below.
        CAutoBaseLock guard(&mBufferLock);
        StoreFlag(&mClosing, 1);
        StoreFlag(&mCancel, 1);
    }
    mReaderIdle.Wait();
    StoreFlag(&mCancel, 1);
    mDataWanted.Set();
    mReadThread.StopThread();
    {
        CAutoBaseLock guard(&mMainLock);
        CloseHttpFile(&mFileInfo);
        mFileInfo.handle = nullptr;
        mFileInfo.url.Free();
        mFileInfo.fileSize = 0;
        mFilePos = 0;
        mRestart = 1;
        mWindowStartTick = 0;
        mWindowBytes = 0;
        mRealTimeSpeed = 0.0;
        mSpeedLimit = 0;
    }
    DbgOutputA(2, "%s: ---\r\n", kCloseName);
    return 1;
}

int32_t CHttpFileClient::StartHttpReadThread() {
    StoreFlag(&mCancel, 0);
    mBodyComplete = 0;
    mDataWanted.Reset();
    mRequestFilled.Reset();
    {
        CAutoBaseLock guard(&mBufferLock);
        mTransferRunning = 1;
    }
    const int32_t started = mReadThread.StartThread("HttpRead", this, 0, 0, 0x200000, 0);
    if (!started) {
        CAutoBaseLock guard(&mBufferLock);
        mTransferRunning = 0;
    }
    return started;
}

void CHttpFileClient::StopHttpReadThread() {
    StoreFlag(&mCancel, 1);
    mDataWanted.Set();
    mReadThread.StopThread();
}

uint32_t CHttpFileClient::LendBuffer(void* pBuffer, uint32_t length) {
    CAutoBaseLock guard(&mBufferLock);  // recursive: also taken by callers that check first
    mRequestBuffer.Delete();
    mRequestBuffer.BindBuffer(pBuffer, length);
    mRequestBuffer.SetAvailSize(0);
    mRequestFilled.Reset();
    mLendSeq.fetch_add(1, std::memory_order_release);
    return mFillSeq.load(std::memory_order_relaxed);
}

int32_t CHttpFileClient::IsBodyComplete() { return mBodyComplete.load(); }

int32_t CHttpFileClient::ThreadLoop(uint64_t) {
    mWindowStartTick = MS_GetTime();
    mWindowBytes = 0;
    const CURLcode res = StreamHttpBody(&mFileInfo, mFilePos, this, 0);
    // Bytes are dropped only while a cancel or a close is raised, and neither is lowered
    // while this transfer runs: without them every byte reached a reader.
    if (res == CURLE_OK && !LoadFlag(&mClosing) && !LoadFlag(&mCancel)) mBodyComplete = 1;
    CAutoBaseLock guard(&mBufferLock);
    mTransferRunning = 0;
    mRequestFilled.Set();
    mFillSeq.fetch_add(1, std::memory_order_release);
    return 0;
}

uint32_t CHttpFileClient::OnHttpDataRecvCallback(const uint8_t* pData, uint32_t length, uint64_t) {
    mWindowBytes += length;
    uint32_t copied = 0;
    if (!LoadFlag(&mClosing)) {
        while (!LoadFlag(&mCancel) && copied < length) {
            bool full = false;
            uint32_t lendSeen = 0;
            {
                CAutoBaseLock guard(&mBufferLock);
                const uint32_t room = mRequestBuffer.GetLeftSize();
                const uint32_t k = room < length - copied ? room : length - copied;
                mRequestBuffer.AppendBuffer(pData + copied, k);
                copied += k;
                full = mRequestBuffer.GetLeftSize() == 0;
                if (full) {
                    mRequestFilled.Set();
                    mFillSeq.fetch_add(1, std::memory_order_release);
                }
                lendSeen = mLendSeq.load(std::memory_order_relaxed);
            }
            if (copied == length) break;
            if (full) {
                // The reader is slower than the network: a good moment to measure the network.
                const uint64_t elapsed = ElapsedMs(mWindowStartTick);
                if (elapsed > 1000) {
                    mRealTimeSpeed = static_cast<double>(mWindowBytes) / static_cast<double>(elapsed);
                    mWindowStartTick = MS_GetTime();
                    mWindowBytes = 0;
                }
                if (!SpinUntilChanged(mLendSeq, lendSeen, kThreadSpinNs)) mDataWanted.Wait();
            }
            if (LoadFlag(&mClosing)) break;
        }
    }
    mLastRecvTick = MS_GetTime();
    // Never refused: what a cancel or close leaves undelivered is dropped, and the progress
    // callback ends the transfer.
    return length;
}

int32_t CHttpFileClient::OnHttpDataProgressCallback(uint64_t) {
    if (LoadFlag(&mClosing) || LoadFlag(&mCancel)) return 1;
    if (ElapsedMs(mLastRecvTick) > 30000) {
        DbgOutputA(2, "%s: transer timeout....\r\n", "CHttpFileClient::OnHttpDataProgressCallback");
        return 1;
    }
    return 0;
}

uint32_t CHttpFileClient::ReadFile_Continue(void* pBuffer, uint32_t length, uint64_t timeoutMs) {
    if (!pBuffer || length == 0) return 0;
    {
        // A close either is seen here or waits for this call to end.
        CAutoBaseLock guard(&mBufferLock);
        if (LoadFlag(&mClosing) || !mFileInfo.handle) return 0;
        mReaderIdle.Reset();
    }
    const uint64_t size = mFileInfo.fileSize;
    const uint64_t pos = mFilePos;
    if (size) {
        if (pos >= size) {
            mReaderIdle.Set();
            return 0;
        }
        if (pos + length > size) {
            DbgOutputA(2, "%s: curpos=%ld, readlen=%lld\r\n", "CHttpFileClient::ReadFile_Continue",
                       static_cast<long>(pos), static_cast<long long>(size - pos));
            length = static_cast<uint32_t>(size - pos);
        }
    }
    const uint64_t startTick = MS_GetTime();
    uint32_t fillSeenAtLend = 0;
    {
        // Restarts are serialised with range reads, which share the handle.
        CAutoBaseLock guard(&mMainLock);
        bool lent = false;
        if (!mRestart) {
            // Checked and lent in one step with the end of a transfer, which would otherwise
            // go unseen by a reader that lends just after it.
            CAutoBaseLock bufferGuard(&mBufferLock);
            if (mTransferRunning) {
                fillSeenAtLend = LendBuffer(pBuffer, length);
                lent = true;
            }
        }
        if (!lent) {
            StopHttpReadThread();
            // A transfer that ended below the low-speed limit is not started again at the same drip.
            if (EndedTooSlow(&mFileInfo)) {
                mReaderIdle.Set();
                return 0;
            }
            fillSeenAtLend = LendBuffer(pBuffer, length);
            mRestart = 0;
            mLastRecvTick = MS_GetTime();
            if (!StartHttpReadThread()) {
                CAutoBaseLock bufferGuard(&mBufferLock);
                mRequestBuffer.Delete();
                mReaderIdle.Set();
                return 0;
            }
        }
    }
    mDataWanted.Set();
    // A fill seen while watching leaves the event set; the next lend clears it.
    if (!SpinUntilChanged(mFillSeq, fillSeenAtLend, kReaderSpinNs)) {
        if (timeoutMs == 0 || timeoutMs == UINT64_MAX)
            mRequestFilled.Wait();
        else
            mRequestFilled.WaitUS((timeoutMs < 0xFFFFFFFEu ? timeoutMs : 0xFFFFFFFEu) * 1000);
    }
    uint32_t result = 0;
    {
        CAutoBaseLock guard(&mBufferLock);
        result = mRequestBuffer.GetAvailSize();
        mRequestBuffer.Delete();
    }
    if (result) mFilePos += result;
    mReaderIdle.Set();
    PauseForRateLimit(mSpeedLimit, result, startTick);
    return result;
}

uint32_t CHttpFileClient::ReadFile_Part(void* pBuffer, uint32_t length, uint64_t timeoutMs) {
    if (!pBuffer || length == 0) return 0;
    const uint64_t startTick = MS_GetTime();
    uint32_t result = 0;
    {
        CAutoBaseLock guard(&mMainLock);
        if (!mFileInfo.handle) return 0;
        // The handle carries one transfer at a time: a running read-ahead ends here, and the
        // next continuous read starts a new one at the position this read leaves.
        StopHttpReadThread();
        mRestart = 1;
        const uint64_t size = mFileInfo.fileSize;
        const uint64_t pos = mFilePos;
        if (size && pos + length > size) length = pos < size ? static_cast<uint32_t>(size - pos) : 0;
        StoreFlag(&mCancel, 0);
        uint8_t* out = static_cast<uint8_t*>(pBuffer);
        const uint64_t perRequest = timeoutMs < 10000 ? timeoutMs : 10000;
        uint32_t got = 0;
        while (got < length && (timeoutMs == 0 || ElapsedMs(startTick) <= timeoutMs)) {
            mLastRecvTick = MS_GetTime();
            const uint32_t n =
                ReadHttpBody(&mFileInfo, pos + got, out + got, length - got, perRequest, &mCancel, nullptr);
            got += n;
            if (n == 0 || LoadFlag(&mCancel)) break;
        }
        result = LoadFlag(&mCancel) ? 0 : got;
        mFilePos += result;
        const uint64_t elapsed = ElapsedMs(startTick);
        if (result > 0 && elapsed > 0) mRealTimeSpeed = static_cast<double>(result) / static_cast<double>(elapsed);
    }
    PauseForRateLimit(mSpeedLimit, result, startTick);
    return result;
}

void CHttpFileClient::CancelRead() { StoreFlag(&mCancel, 1); }

double CHttpFileClient::GetTotalAvgDownloadSpeedKBPS() {
    CAutoBaseLock guard(&mMainLock);
    if (!mFileInfo.handle) return 0.0;
    return GetHttpDownloadSpeedBPS(mFileInfo.handle) * 0.001;
}

double CHttpFileClient::GetRealTimeDownloadSpeedKBPS() { return mRealTimeSpeed; }

void CHttpFileClient::LimitReadSpeed(uint64_t bytesPerSecond) { mSpeedLimit = bytesPerSecond; }

int64_t CHttpFileClient::SeekFile(int64_t offset, int32_t origin) {
    CAutoBaseLock guard(&mMainLock);
    const int64_t size = static_cast<int64_t>(mFileInfo.fileSize);
    int64_t target = 0;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = Offset(static_cast<int64_t>(mFilePos.load()), offset); break;
    case 2: target = Offset(size, offset); break;
    default: target = 0; break;
    }
    if (target < 0) target = 0;
    if (size > 0 && target > size) target = size;
    if (static_cast<uint64_t>(target) != mFilePos) {
        mFilePos = static_cast<uint64_t>(target);
        mRestart = 1;
    }
    return target;
}

uint64_t CHttpFileClient::GetFilePos() { return mFilePos; }

uint64_t CHttpFileClient::GetFileSize() {
    CAutoBaseLock guard(&mMainLock);
    return mFileInfo.fileSize;
}

uint32_t CHttpFileClient::GetFileValidator(char* pText, uint32_t textSize) {
    CAutoBaseLock guard(&mMainLock);
    const HandleRecord* record = mFileInfo.handle ? RecordOf(mFileInfo.handle) : nullptr;
    const std::string validator = record ? record->openedValidator : "";
    if (pText && textSize > 0) {
        const size_t n = validator.size() < textSize - 1 ? validator.size() : textSize - 1;
        validator.copy(pText, n);
        pText[n] = '\0';
    }
    return static_cast<uint32_t>(validator.size());
}

void CHttpFileClient::RequireFileValidator(const char* pValidator) { RequireValidator(this, pValidator); }

void CHttpFileClient::LimitLowSpeed(uint32_t bytesPerSecond, uint32_t seconds) {
    RequireLowSpeed(this, bytesPerSecond, seconds);
}
