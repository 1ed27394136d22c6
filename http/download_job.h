// The body of CHttpDownloadJob: one download of a URL to a file, in blocks with a state
// file to resume from, or in one stream when the server cannot do ranges.
#pragma once

#include <norb/http.h>

#include "core/block_copy.h"
#include "core/transfer_speed.h"
#include "http/download_connection.h"
#include "http/download_state_file.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norb::detail {

struct DownloadSettings {
    DownloadConnection connection;
    uint32_t blocks = 4;
    uint32_t maxFailures = 3;
    uint32_t backoffBaseMs = 1000;
    uint64_t speedLimit = 0;
    uint32_t lowSpeedBytes = 0, lowSpeedSeconds = 0;
    int32_t digestKind = 0;
    std::vector<uint8_t> digest;  // empty: none given by value
    std::string digestUrl;        // empty: none to fetch
    bool replace = true;
    IHttpDownloadJobListener* listener = nullptr;
    uint64_t userValue = 0;
};

class DownloadJob : public INetFileCopyProgressListener,
                    public IMultiThreadDownloadFailedListener,
                    public BlockCopyListener {
public:
    DownloadJob() = default;
    ~DownloadJob() override;

    // Taken by the next Start only; the caller's thread alone uses them.
    DownloadSettings settings;

    bool Start(const std::string& url, const std::string& target);
    bool Wait(uint64_t timeoutMs);
    void Cancel();
    tagHTTPDOWNLOAD_RESULT Result();

    // From the block downloads, on their threads.
    int32_t OnNetFileCopyProgress(uint64_t block, uint64_t copied, uint64_t total, double speed,
                                  uint64_t* pSpeedLimit) override;
    void OnBlockDownloadResult(uint64_t block, int32_t bSuccess) override;
    // From the stream's copy, on the runner.
    bool OnBlockCopied(const BlockProgress& progress, uint64_t* speedLimit) override;

private:
    struct Remote {
        uint64_t size = 0;
        bool ranges = false;
        std::string validator;
    };
    enum class BlocksEnd { kComplete, kCancelled, kGaveUp, kChanged };

    void Run();
    bool Probe(Remote* remote, tagHTTPDOWNLOAD_FAILURE* failure);
    bool FetchDigest(tagHTTPDOWNLOAD_FAILURE* failure);
    tagHTTPDOWNLOAD_FAILURE RunStream(const Remote& remote);
    tagHTTPDOWNLOAD_FAILURE RunBlocks(const Remote& remote);
    bool PrepareState(const Remote& remote, tagHTTPDOWNLOAD_FAILURE* failure);
    BlocksEnd RunBlockDownloads(const Remote& remote, Remote* now);
    // Checks the digest of the complete part file and gives it the target's name.
    tagHTTPDOWNLOAD_FAILURE PlacePart(const std::string& part);
    void Report(uint64_t done);
    void Finish(const tagHTTPDOWNLOAD_FAILURE& failure);

    DownloadSettings mRun;  // the settings of the running download
    std::string mUrl, mTarget, mStatePath;
    std::thread mRunner;
    std::atomic<uint32_t> mCancel{0};

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mRunning = false;             // under mMutex
    tagHTTPDOWNLOAD_RESULT mResult{};  // under mMutex
    // The blocks of the running download, under mMutex.
    DownloadState mState;
    std::vector<std::unique_ptr<CMultiThreadDownload>> mDownloads;
    std::vector<uint32_t> mFailuresInRow;
    std::vector<bool> mGained, mDone;
    tagHTTPDOWNLOAD_FAILURE mBlockFailure{};
    uint32_t mFailuresSeen = 0, mFailures = 0;
    uint64_t mLastSaveTick = 0;
    TransferSpeed mSpeed;
    // Serialises the caller's listener, which hears of a count never below the last.
    std::mutex mListenerMutex;
    uint64_t mReported = 0;  // under mListenerMutex
    // The stream's client while it reads, so that Cancel can release a read that waits.
    std::mutex mStreamMutex;
    CHttpFileClient* mStream = nullptr;  // under mStreamMutex
};

}  // namespace norb::detail
