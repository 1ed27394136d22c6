/*
 * Downloads a URL to a target path on a background thread: it probes the server, fetches the
 * expected digest when a digest URL is set, copies into a part file beside the target, checks that
 * file and gives it the target's name. Start copies the settings and launches Run, whose outcome
 * goes through Finish to callers of Wait and Result. Block downloads call back on their own
 * threads, and RunBlockDownloads turns those calls into one verdict. mMutex guards the result and
 * the block state, mListenerMutex orders progress reports and is taken before mMutex, and
 * mStreamMutex guards the pointer to the stream's client.
 */
#include "http/download_job.h"

#include "core/file_placement.h"
#include "http/block_download_state.h"
#include "http/client_block_source.h"
#include "http/digest_text.h"
#include "http/file_digest.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/stdio_file.h"
#include "platform/text_convert.h"

#include <cstring>

namespace norb::detail {

namespace {

// The parser in download_state_file.cpp accepts only part names with this same suffix. If the two
// differed, saved records would be refused and nothing would resume.
constexpr const char* kPartSuffix = ".norb-part";
// A crash loses at most this much work; a record costs a small write and a rename.
constexpr uint64_t kStateSaveMs = 100;

tagHTTPDOWNLOAD_FAILURE Failure(int32_t reason, const std::string& text) {
    return MakeDownloadFailure(reason, 0, 0, text);
}

// Call this straight after the step that failed: the text ends with the last system error, which a
// later file call could replace.
tagHTTPDOWNLOAD_FAILURE DiskFailure(const std::string& what, const std::string& path) {
    return Failure(NORB_DOWNLOAD_DISK, "cannot " + what + " " + path + ": " + FsLastErrorText());
}

// Cuts text that does not fit and ends it with a zero: with size 8, "abcdefghij" becomes
// "abcdefg". The size must be at least 1, since size - 1 would wrap at 0.
void CopyText(const std::string& text, char* out, size_t size) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// A digest file in memory: a few lines, so anything over a mebibyte is refused.
class TextSink : public BlockSink {
public:
    bool WriteBlock(const uint8_t* data, uint32_t length) override {
        // This refusal is the sink's only failure, which is why FetchDigest words kWriteFailed as
        // a file that is too large. A text of exactly 1,048,576 bytes still passes.
        if (mText.size() + length > (1u << 20)) return false;
        mText.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    const std::string& Text() const { return mText; }

private:
    std::string mText;
};

std::string VersionText(const std::string& validator) { return validator.empty() ? "none" : validator; }

// False for a file that cannot be opened as well as for one of another length, so callers treat a
// lost part file and a cut one alike. A negative size is ruled out before the unsigned comparison.
bool FileOfSize(const std::string& path, uint64_t size) {
    FILE* file = OpenStdioFile(path.c_str(), "rb");
    if (!file) return false;
    const int64_t actual = StdioFileSize(file);
    fclose(file);
    return actual >= 0 && static_cast<uint64_t>(actual) == size;
}

}  // namespace

// ---------------------------------------------------------------- job

DownloadJob::~DownloadJob() {
    // The runner uses members of this object, so it must have ended before they are destroyed.
    // Cancel comes first so that the join does not wait for a whole download.
    Cancel();
    if (mRunner.joinable()) mRunner.join();
}

bool DownloadJob::Start(const std::string& url, const std::string& target) {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (mRunning) return false;
    }
    // A URL or path with a line end would break the state file's lines.
    if (url.empty() || target.empty() || url.find_first_of("\r\n") != std::string::npos ||
        target.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    // The last run clears mRunning a little before its thread ends. Assigning a new thread to one
    // that is still joinable would terminate the process, so the old one is joined first.
    if (mRunner.joinable()) mRunner.join();
    {
        std::lock_guard<std::mutex> order(mListenerMutex);
        // A count left from the previous run would make Report drop the new run's progress until
        // it passed the old figure.
        mReported = 0;
    }
    std::lock_guard<std::mutex> guard(mMutex);
    // The runner and the block threads read mRun without a lock. That holds because Start replaces
    // it only after the old runner is joined, and FetchDigest fills in the digest before a block
    // thread starts.
    mRun = settings;
    mUrl = url;
    mTarget = target;
    mStatePath = DownloadStatePath(target);
    // A Cancel made before Start does not carry over into the new run.
    mCancel = 0;
    mRunning = true;
    mResult = tagHTTPDOWNLOAD_RESULT{};
    mSpeed = TransferSpeed();
    mRunner = std::thread(&DownloadJob::Run, this);
    return true;
}

// Returns true as soon as no run is active, also when none was ever started. False means the time
// passed with the run still going.
bool DownloadJob::Wait(uint64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    // UINT64_MAX milliseconds added to the clock's present time would overflow, so the endless
    // wait takes the form without a timeout.
    if (timeoutMs == UINT64_MAX) {
        mChanged.wait(lock, [&] { return !mRunning; });
        return true;
    }
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !mRunning; });
}

void DownloadJob::Cancel() {
    // The flag goes up before mStream is looked at, while RunStream sets mStream before it looks
    // at the flag. Whichever side takes mStreamMutex second therefore calls PrepareClose.
    mCancel = 1;
    {
        std::lock_guard<std::mutex> guard(mStreamMutex);
        if (mStream) mStream->PrepareClose();
    }
    // Taking the mutex closes the gap between RunBlockDownloads testing mCancel and starting its
    // wait. Without it the notification could fall in between and be lost until the next timed
    // wake-up.
    std::lock_guard<std::mutex> guard(mMutex);
    mChanged.notify_all();
}

tagHTTPDOWNLOAD_RESULT DownloadJob::Result() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mResult;
}

// The failure is stored before mRunning drops, both under one lock, so a caller whose Wait
// returned true finds the final outcome in Result.
void DownloadJob::Finish(const tagHTTPDOWNLOAD_FAILURE& failure) {
    std::lock_guard<std::mutex> guard(mMutex);
    mResult.failure = failure;
    mRunning = false;
    mChanged.notify_all();
}

void DownloadJob::Report(uint64_t done) {
    // Block threads count under one lock and report under another: a count that lost the
    // race to the listener is no news.
    std::lock_guard<std::mutex> order(mListenerMutex);
    // With 300 already reported, a late 200 is dropped but a second 300 passes. RunBlocks needs
    // that to announce 0 resumed bytes when mReported is still 0.
    if (done < mReported) return;
    mReported = done;
    double speed;
    uint64_t total;
    {
        // Released again before the listener is called, so that the listener can ask for Result
        // from inside its callback.
        std::lock_guard<std::mutex> guard(mMutex);
        mSpeed.Note(done);
        speed = mSpeed.BytesPerSecond();
        total = mResult.size;
    }
    if (mRun.listener) mRun.listener->OnHttpDownloadProgress(mRun.userValue, done, total, speed);
}

void DownloadJob::Run() {
    tagHTTPDOWNLOAD_FAILURE failure{};
    Remote remote;
    // Each step runs only when the one before it succeeded, and the first failure is the one
    // reported. Every path must reach Finish, because Wait returns true only after mRunning is
    // cleared.
    if (Probe(&remote, &failure)) {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mResult.opened = 1;
            mResult.size = remote.size;
            // An empty file also goes as a single stream: it has no last byte to probe and cannot
            // be split into blocks.
            mResult.singleStream = remote.size == 0 || !remote.ranges;
            CopyText(remote.validator, mResult.version, sizeof mResult.version);
        }
        // The digest is fetched before the copy, so a list that lacks this file ends the job
        // before the file itself is downloaded.
        if (mRun.digestUrl.empty() || FetchDigest(&failure)) {
            failure = remote.size == 0 || !remote.ranges ? RunStream(remote) : RunBlocks(remote);
        }
    }
    Finish(failure);
}

// The size, the version and whether the server answers a range with just its bytes.
bool DownloadJob::Probe(Remote* remote, tagHTTPDOWNLOAD_FAILURE* failure) {
    CHttpFileClient probe;
    if (!mRun.connection.Open(&probe, mUrl)) {
        *failure = OpenFailure();
        return false;
    }
    remote->size = probe.GetFileSize();
    // Two calls: the first, without a buffer, gives the length, and the second fills a buffer one
    // byte longer. That leaves room for the zero that marks the end of the text.
    std::vector<char> validator(probe.GetFileValidator(nullptr, 0) + 1);
    probe.GetFileValidator(validator.data(), static_cast<uint32_t>(validator.size()));
    remote->validator = validator.data();
    if (remote->size > 0) {
        // The last byte alone: a server that ignores ranges sends the whole file instead.
        uint8_t last = 0;
        // For a size of 1000 this seeks to 999 and must get exactly one byte. A failed seek or
        // read does not fail the probe: ranges stays false and the job falls back to one stream.
        remote->ranges =
            probe.SeekFile(static_cast<int64_t>(remote->size - 1), 0) >= 0 && probe.ReadFile_Part(&last, 1, 10000) == 1;
    }
    probe.CloseFile();
    return true;
}

bool DownloadJob::FetchDigest(tagHTTPDOWNLOAD_FAILURE* failure) {
    CHttpFileClient client;
    if (!mRun.connection.Open(&client, mRun.digestUrl)) {
        *failure = OpenFailure();
        return false;
    }
    ClientBlockSource source(&client);
    TextSink body;
    BlockCopySettings copy;
    copy.total = client.GetFileSize();
    copy.blockSize = 0x10000;
    copy.readTimeoutMs = 10000;
    copy.wholeTimeoutMs = 30000;
    copy.cancel = &mCancel;
    const BlockCopyEnd end = CopyBlocks(source, body, copy, nullptr, nullptr);
    client.CloseFile();
    if (end != BlockCopyEnd::kComplete) {
        *failure = Failure(NORB_DOWNLOAD_DIGEST, end == BlockCopyEnd::kWriteFailed
                                                     ? "the digest file " + mRun.digestUrl + " is larger than 1 MiB"
                                                     : "cannot read the digest file " + mRun.digestUrl);
        return false;
    }
    const std::string& text = body.Text();
    const size_t size = DigestSize(mRun.digestKind);
    // The list may know the file under the name it is saved as or the name in the URL, so the
    // target's name is tried first. A URL ending in app.zip saved as new.zip can still match an
    // entry for app.zip.
    if (DigestForFile(text, LastPathElement(mTarget), size, &mRun.digest) ||
        DigestForFile(text, LastPathElement(mUrl), size, &mRun.digest)) {
        return true;
    }
    *failure = Failure(NORB_DOWNLOAD_DIGEST, std::string("no ") + DigestName(mRun.digestKind) + " for " +
                                                 LastPathElement(mTarget) + " in " + mRun.digestUrl);
    return false;
}

tagHTTPDOWNLOAD_FAILURE DownloadJob::PlacePart(const std::string& part) {
    const wstring16 partPath = NarrowToWide(part.c_str());
    if (!mRun.digest.empty()) {
        std::vector<uint8_t> actual;
        if (!DigestOfFile(partPath, mRun.digestKind, &actual)) return DiskFailure("read", part);
        // Bytes with the wrong digest are no base for resuming, so the part file goes. When the
        // file could not be read, above, it stays, and RunBlocks keeps its record as long as the
        // part still has its full size.
        if (actual != mRun.digest) {
            FsDeleteFile(partPath.c_str());
            return Failure(NORB_DOWNLOAD_DIGEST, std::string(DigestName(mRun.digestKind)) + " of the download is " +
                                                     HexText(actual) + ", not " + HexText(mRun.digest));
        }
    }
    if (!PlaceFile(partPath, NarrowToWide(mTarget.c_str()), mRun.replace)) {
        tagHTTPDOWNLOAD_FAILURE failure = DiskFailure("write", mTarget);
        FsDeleteFile(partPath.c_str());
        return failure;
    }
    return tagHTTPDOWNLOAD_FAILURE{};
}

// ---------------------------------------------------------------- one stream

bool DownloadJob::OnBlockCopied(const BlockProgress& progress, uint64_t* speedLimit) {
    {
        // The count is stored before Report, so a listener that asks for Result in its callback
        // sees at least the bytes it was told of. The return value is true in each case, as a
        // cancel travels through copy.cancel.
        std::lock_guard<std::mutex> guard(mMutex);
        mResult.bytes = progress.done;
    }
    Report(progress.done);
    *speedLimit = mRun.speedLimit;
    return true;
}

tagHTTPDOWNLOAD_FAILURE DownloadJob::RunStream(const Remote& remote) {
    wstring16 partPath;
    FILE* part = CreateFileBeside(NarrowToWide(mTarget.c_str()), kPartSuffix, &partPath);
    const std::string partName = WideToNarrow(partPath.c_str());
    if (!part) return DiskFailure("create", partName);
    CHttpFileClient client;
    client.LimitLowSpeed(mRun.lowSpeedBytes, mRun.lowSpeedSeconds);
    tagHTTPDOWNLOAD_FAILURE failure{};
    if (!mRun.connection.Open(&client, mUrl)) {
        failure = OpenFailure();
    } else {
        {
            std::lock_guard<std::mutex> guard(mStreamMutex);
            mStream = &client;
            // A Cancel before this point finds the flag raised.
            if (mCancel) client.PrepareClose();
        }
        ClientBlockSource source(&client);
        StdioBlockSink sink(part);
        BlockCopySettings copy;
        copy.total = remote.size;
        copy.speedLimit = mRun.speedLimit;
        copy.cancel = &mCancel;
        switch (CopyBlocks(source, sink, copy, this, nullptr)) {
        case BlockCopyEnd::kComplete: break;
        case BlockCopyEnd::kCancelled: failure = Failure(NORB_DOWNLOAD_CANCELLED, "cancelled"); break;
        case BlockCopyEnd::kWriteFailed: failure = DiskFailure("write", partName); break;
        default: failure = Failure(NORB_DOWNLOAD_STALLED, "the transfer broke off before the end"); break;
        }
        // The pointer is cleared before the client is closed and leaves scope. Cancel holds this
        // mutex while it uses the pointer, so it cannot reach a client that is gone.
        std::lock_guard<std::mutex> guard(mStreamMutex);
        mStream = nullptr;
    }
    // A read that Cancel released ends like a broken transfer: the cancel is the reason.
    if (mCancel && failure.reason != NORB_DOWNLOAD_OK) failure = Failure(NORB_DOWNLOAD_CANCELLED, "cancelled");
    client.CloseFile();
    // Closing writes out what stdio still buffers, so a full disk may show only here. fclose
    // stands first in the condition to run after a failure too, and an earlier failure stays the
    // reason.
    if (fclose(part) != 0 && failure.reason == NORB_DOWNLOAD_OK) failure = DiskFailure("write", partName);
    if (failure.reason != NORB_DOWNLOAD_OK) {
        // A stream cannot resume: nothing of it stays.
        FsDeleteFile(partPath.c_str());
        return failure;
    }
    return PlacePart(partName);
}

// ---------------------------------------------------------------- blocks

// The state of an earlier run of the same download of the same version to resume, or a
// fresh one with a part file of the file's size, after removing what an earlier run of
// another download or version left.
bool DownloadJob::PrepareState(const Remote& remote, tagHTTPDOWNLOAD_FAILURE* failure) {
    DownloadState state;
    if (ReadDownloadState(mStatePath, mTarget, &state)) {
        const bool partWhole = FileOfSize(state.part, state.size);
        // Two empty validators count as equal: for a server that gives none, the URL and the size
        // decide.
        if (state.url == mUrl && partWhole && state.size == remote.size && state.validator == remote.validator) {
            std::lock_guard<std::mutex> guard(mMutex);
            // Later counts subtract resumedBytes, so that bytes covers this run alone. Blocks with
            // 300 and 200 copied give 500 resumed; at 800 done in total, bytes is 300.
            for (const DownloadState::Block& block : state.blocks) mResult.resumedBytes += block.copied;
            mState = state;
            return true;
        }
        // Only a whole part file of the same URL counts as starting over, with the old version
        // kept for the caller. A record of another URL, or one whose part is lost, is replaced
        // without that mark.
        if (state.url == mUrl && partWhole) {
            std::lock_guard<std::mutex> guard(mMutex);
            mResult.startedOver = 1;
            CopyText(state.validator, mResult.previousVersion, sizeof mResult.previousVersion);
        }
        // The name comes from a file on disk, but ParseDownloadState accepts only part names that
        // belong to this target, so the delete stays among those.
        FsDeleteFile(state.part.c_str());
    }
    // ReadDownloadState may have filled some fields before it returned false, so the state is
    // emptied before it is built anew.
    state = DownloadState{};
    state.url = mUrl;
    state.size = remote.size;
    state.validator = remote.validator;
    wstring16 partPath;
    FILE* part = CreateFileBeside(NarrowToWide(mTarget.c_str()), kPartSuffix, &partPath);
    state.part = WideToNarrow(partPath.c_str());
    if (!part) {
        *failure = DiskFailure("create", state.part);
        return false;
    }
    // The blocks write into their places in a file of the final size.
    const uint8_t zero = 0;
    // One zero written at the last offset stretches the file to its full length: for 1000 bytes
    // the seek goes to 999. The size is at least 1 here, since Run sends empty files to RunStream.
    const bool sized =
        StdioSeek(part, static_cast<int64_t>(remote.size - 1), SEEK_SET) && fwrite(&zero, 1, 1, part) == 1;
    if (fclose(part) != 0 || !sized) {
        *failure = DiskFailure("create", state.part);
        FsDeleteFile(partPath.c_str());
        return false;
    }
    // There are no more blocks than bytes, so that no block is empty.
    const uint64_t count = mRun.blocks < remote.size ? mRun.blocks : remote.size;
    for (uint64_t i = 0; i < count; ++i) {
        // Each end is exclusive and equals the next start, and multiplying before dividing spreads
        // the remainder. Ten bytes in four blocks give 0-2, 2-5, 5-7 and 7-10.
        state.blocks.push_back(
            {static_cast<int64_t>(remote.size * i / count), static_cast<int64_t>(remote.size * (i + 1) / count), 0});
    }
    // Saved before a block starts, so a run killed early still leaves a record that names its part
    // file for the next run to resume or remove.
    if (!WriteDownloadState(mStatePath, state)) {
        *failure = DiskFailure("write", mStatePath);
        FsDeleteFile(partPath.c_str());
        return false;
    }
    std::lock_guard<std::mutex> guard(mMutex);
    mState = state;
    return true;
}

// The block number is the index that RunBlockDownloads passed to DownloadFile. copied must include
// what earlier runs fetched, because it replaces the block's count and is not added to it.
int32_t DownloadJob::OnNetFileCopyProgress(uint64_t block, uint64_t copied, uint64_t, double, uint64_t* pSpeedLimit) {
    uint64_t done = 0;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // Pieces are in the file before they are reported: a killed run never records
        // bytes that are not there.
        mState.blocks[block].copied = copied;
        mGained[block] = true;
        for (const DownloadState::Block& one : mState.blocks) done += one.copied;
        mResult.bytes = done - mResult.resumedBytes;
        if (ElapsedMs(mLastSaveTick) >= kStateSaveMs) {
            WriteDownloadState(mStatePath, mState);
            mLastSaveTick = TickCount();
        }
    }
    // Called with mMutex released, because Report takes mListenerMutex and then mMutex itself.
    Report(done);
    // Each block takes its share of the limit; a share never rounds down to "none".
    const uint64_t share = mRun.speedLimit / mState.blocks.size();
    // With four blocks a limit of 100000 gives each 25000. A limit of 3 would give 0, which stands
    // for no limit, so it becomes 1. Finished blocks still count in the division.
    if (pSpeedLimit) *pSpeedLimit = mRun.speedLimit == 0 ? 0 : (share ? share : 1);
    return 1;
}

void DownloadJob::OnBlockDownloadResult(uint64_t block, int32_t bSuccess) {
    std::lock_guard<std::mutex> guard(mMutex);
    if (bSuccess) {
        mDone[block] = true;
    } else {
        // An attempt that moved bytes before failing restarts the count at 1, and one that moved
        // none adds to it. With maxFailures 3, counts of 1, 2, 3 end the run, but progress before
        // the third failure makes it 1 again.
        mFailuresInRow[block] = mGained[block] ? 1 : mFailuresInRow[block] + 1;
        mGained[block] = false;
        ++mFailures;
        // The latest failure of whichever block replaces the earlier one, and RunBlocks returns it
        // when a block gives up.
        mDownloads[block]->GetLastAttemptFailure(&mBlockFailure);
    }
    mChanged.notify_all();
}

// Starts one download per block, then loops until all are done or a cancel, a block out of
// attempts or a changed file ends the run. On return the downloads are stopped and destroyed, and
// mState holds their final counts. now is filled only by a probe after a failed attempt, and its
// values matter only with kChanged.
DownloadJob::BlocksEnd DownloadJob::RunBlockDownloads(const Remote& remote, Remote* now) {
    // The downloads work on these records by address, so each has its own allocation that stays
    // put while the vector grows. They must outlive the downloads, which are cleared before this
    // function returns.
    std::vector<std::unique_ptr<tagMTDOWNLOAD_BLOCK>> records;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        const size_t count = mState.blocks.size();
        mDownloads.clear();
        mFailuresInRow.assign(count, 0);
        mGained.assign(count, false);
        mDone.assign(count, false);
        mFailures = mFailuresSeen = 0;
        // The first piece is recorded at once, the others at most every kStateSaveMs.
        mLastSaveTick = TickCount() - kStateSaveMs;
        for (size_t i = 0; i < count; ++i) {
            records.push_back(std::make_unique<tagMTDOWNLOAD_BLOCK>());
            tagMTDOWNLOAD_BLOCK* record = records.back().get();
            mRun.connection.Fill(record);
            record->url.Set(mUrl.c_str());
            record->localPath.Set(mState.part.c_str());
            record->startPos = mState.blocks[i].start;
            record->endPos = mState.blocks[i].end;
            record->copiedSize = mState.blocks[i].copied;
            mDownloads.push_back(std::make_unique<CMultiThreadDownload>());
            // Every range is of the version the state was made for: never a mix of two.
            mDownloads.back()->RequireFileValidator(mState.validator.c_str());
            mDownloads.back()->LimitLowSpeed(mRun.lowSpeedBytes, mRun.lowSpeedSeconds);
            mDownloads.back()->SetRetryPolicy(mRun.maxFailures, mRun.backoffBaseMs);
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        // Started only after all the vectors are filled and the lock is released: a callback may
        // come at once, takes mMutex and indexes them by block.
        mDownloads[i]->DownloadFile(0, records[i].get(), 0, this, this, i);
    }
    BlocksEnd end = BlocksEnd::kComplete;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        bool all = true, gaveUp = false;
        for (size_t i = 0; i < mDone.size(); ++i) {
            all = all && mDone[i];
            gaveUp = gaveUp || (!mDone[i] && mFailuresInRow[i] >= mRun.maxFailures);
        }
        // Tested before the cancel, so a cancel that arrives after the last block finished still
        // ends as complete.
        if (all) break;
        if (mCancel) {
            end = BlocksEnd::kCancelled;
            break;
        }
        if (gaveUp) {
            end = BlocksEnd::kGaveUp;
            break;
        }
        if (mFailures > mFailuresSeen) {
            // A failed attempt may be the file changing on the server: then what is in
            // the part file is of no use with what the server has now.
            mFailuresSeen = mFailures;
            // The probe talks to the server, and the block threads need this mutex for their
            // progress meanwhile.
            lock.unlock();
            tagHTTPDOWNLOAD_FAILURE ignored{};
            const bool probed = Probe(now, &ignored);
            lock.lock();
            // A probe that fails says nothing about the version, so the run goes on and the count
            // of failures in a row decides.
            if (probed && (now->size != remote.size || now->validator != remote.validator)) {
                end = BlocksEnd::kChanged;
                break;
            }
            // Blocks may have finished or failed while the lock was open, and their notifications
            // are gone. The loop therefore tests everything again before it waits.
            continue;
        }
        mChanged.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.unlock();
    // Called without mMutex, since a block thread may be inside a callback that needs it to get to
    // its end.
    for (auto& download : mDownloads) download->CancelDownload();
    lock.lock();
    // After the downloads stopped: every copied size they reached is in the file.
    for (size_t i = 0; i < records.size(); ++i) mState.blocks[i].copied = records[i]->copiedSize;
    uint64_t done = 0;
    for (const DownloadState::Block& block : mState.blocks) done += block.copied;
    mResult.bytes = done - mResult.resumedBytes;
    mDownloads.clear();
    return end;
}

tagHTTPDOWNLOAD_FAILURE DownloadJob::RunBlocks(const Remote& remote) {
    tagHTTPDOWNLOAD_FAILURE failure{};
    if (!PrepareState(remote, &failure)) return failure;
    uint64_t resumed;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        resumed = mResult.resumedBytes;
    }
    // Tells the listener where a resumed download begins, before the first new piece arrives.
    Report(resumed);
    Remote now;
    const BlocksEnd end = RunBlockDownloads(remote, &now);
    std::string part;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        part = mState.part;
        switch (end) {
        case BlocksEnd::kComplete: break;
        case BlocksEnd::kChanged:
            FsDeleteFile(part.c_str());
            FsDeleteFile(mStatePath.c_str());
            return Failure(NORB_DOWNLOAD_CHANGED,
                           "version " + VersionText(now.validator) + ", was " + VersionText(remote.validator) +
                               "; size " + std::to_string(now.size) + ", was " + std::to_string(remote.size));
        // Cancelling and giving up keep the part file and save the final counts, which may be
        // newer than the last timed save, so the next Start can resume there.
        case BlocksEnd::kCancelled:
            WriteDownloadState(mStatePath, mState);
            return Failure(NORB_DOWNLOAD_CANCELLED, "cancelled");
        case BlocksEnd::kGaveUp: WriteDownloadState(mStatePath, mState); return mBlockFailure;
        }
    }
    // Runs outside the lock: the digest reads the whole part file, and Result would have to wait
    // for that.
    failure = PlacePart(part);
    // Placed, or a part of no use (its digest is wrong): the record goes with it. A part
    // that could not be placed is gone too: the next run starts afresh.
    if (failure.reason == NORB_DOWNLOAD_OK || failure.reason == NORB_DOWNLOAD_DIGEST ||
        !FileOfSize(part, remote.size)) {
        FsDeleteFile(mStatePath.c_str());
    }
    return failure;
}

}  // namespace norb::detail
