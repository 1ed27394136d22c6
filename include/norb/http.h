// HTTP transfer through libcurl, which norb loads at run time: range reads, streamed
// reads, GET and POST commands, a read-ahead HTTP file reader and a block downloader.
//
// Every HTTP entry point takes the same eleven connection options right after the URL:
//   pCABundle       PEM bytes of the CA certificates that may vouch for the server; null or
//                   empty: the system's default store. Peer and host checks are always on.
//   pBearerToken    sent as "Authorization:Bearer <token>" (with an empty "Expect:") when non-empty
//   pExtraHeader    one more header line, sent as it is
//   nHttpAuth       CURLOPT_HTTPAUTH bit mask; 0: no HTTP authentication
//   pUserName, pPassword            credentials for nHttpAuth
//   bUseProxy       non-zero: use the proxy below
//   nProxyType      CURLOPT_PROXYTYPE value
//   pProxy          proxy address
//   pProxyUserName, pProxyPassword  proxy credentials
// None of the secrets is ever written to the log.
#pragma once

#include <norb/core.h>
#include <norb/last_error.h>
#include <norb/foundation.h>
#include <norb/remotefile.h>

#include <atomic>

// State of one opened remote file; filled and cleared by OpenHttpFile and CloseHttpFile.
struct tagHTTPFILEINFO {
    // libcurl easy handle kept configured after a successful open; null when closed.
    void* handle;
    // The URL of the last open, kept also when that open failed.
    CBaseStringA url;
    // Body length the server announced; 0 when it announced none.
    uint64_t fileSize;

    tagHTTPFILEINFO() : handle(nullptr), fileSize(0) {}
};

// Receives a streamed body (ReadHttpBodyWithCustomCallback), on the thread that called
// it, with no lock of norb's held.
class NORB_API IHttpDataCallback {
public:
    virtual ~IHttpDataCallback() {}
    // The count of bytes taken; fewer than length ends the transfer with a write error.
    virtual uint32_t OnHttpDataRecvCallback(const uint8_t* pData, uint32_t length, uint64_t userValue) = 0;
    // Called again and again during the transfer, also while nothing arrives; non-zero ends it.
    virtual int32_t OnHttpDataProgressCallback(uint64_t userValue) = 0;
};

extern "C" {
// Loads libcurl ("libcurl.so.4", then "libcurl.so"; "libcurl.dll" on Windows) and its entry
// points: 1 when it is loaded (now or already), 0 on failure. Every other HTTP function
// refuses with a warning until this has succeeded.
NORB_API int32_t InitSysLibCURL(void);
// As InitSysLibCURL, loading libcurl from the given file path.
NORB_API int32_t InitSysLibCURLFromPath(const char* pLibraryPath);
// Cleans libcurl up and unloads it; safe when nothing is loaded.
NORB_API void DeInitSysLibCURL(void);

// Probes the URL without a body, learns the size and keeps a configured handle in info: 1 on success.
NORB_API int32_t OpenHttpFile(tagHTTPFILEINFO* pInfo, const char* pUrl, const CBaseBuffer* pCABundle,
                              const char* pBearerToken, const char* pExtraHeader, int32_t nHttpAuth,
                              const char* pUserName, const char* pPassword, int32_t bUseProxy, int32_t nProxyType,
                              const char* pProxy, const char* pProxyUserName, const char* pProxyPassword);
// Releases the handle and clears info.
NORB_API void CloseHttpFile(tagHTTPFILEINFO* pInfo);
// Reads bytes [offset, offset + length) into pBuffer: the count placed there. timeoutMs (0: none)
// counts from the start of the transfer; a non-zero *pStopFlag ends it; *pTimedOut becomes 1
// when libcurl itself timed out. Both flags may be null.
NORB_API uint32_t ReadHttpBody(tagHTTPFILEINFO* pInfo, uint64_t offset, void* pBuffer, uint32_t length,
                               uint64_t timeoutMs, int32_t* pStopFlag, int32_t* pTimedOut);
// Streams the body from offset to its end into the callback.
NORB_API void ReadHttpBodyWithCustomCallback(tagHTTPFILEINFO* pInfo, uint64_t offset, IHttpDataCallback* pCallback,
                                             uint64_t userValue);
// libcurl's average download speed of the last transfer on the handle, in bytes per second.
NORB_API double GetHttpDownloadSpeedBPS(void* handle);
// Fetches a digest given as hexadecimal text by the server into 16 bytes: 1 when the URL was fetched.
NORB_API int32_t GetHttpFileMD5(const char* pUrl, uint8_t md5[16]);
// GET of the URL; the body is appended to pResponse: 1 for a response code below 400.
NORB_API int32_t PerformHttpGetCommand(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                                       const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName,
                                       const char* pPassword, int32_t bUseProxy, int32_t nProxyType, const char* pProxy,
                                       const char* pProxyUserName, const char* pProxyPassword, CBaseBuffer* pResponse);
// POST of pBody (sent from the caller's memory); the answer is appended to pResponse.
NORB_API int32_t PerformHttpPostCommand(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                                        const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName,
                                        const char* pPassword, int32_t bUseProxy, int32_t nProxyType,
                                        const char* pProxy, const char* pProxyUserName, const char* pProxyPassword,
                                        const CBaseBuffer* pBody, CBaseBuffer* pResponse);
// Why the calling thread's last OpenHttpFile, PerformHttpGetCommand or PerformHttpPostCommand
// (and so CHttpFileClient::OpenFile) failed, as curl tells it: libcurl's result code (0 when
// the transfer worked), the response code (0 when none counted) and a text, either
// "HTTP response 404" or libcurl's message with its detail where it gave one, e.g. "Failed to
// connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server". The text is cut to
// textSize - 1 bytes and zero-terminated. Returns 1 after a failure; 0, with codes 0 and an
// empty text, after a success or before any such call. Every pointer may be null. The same
// calls clear the library's last error and set it to NORB_ERROR_HTTP with the same text.
NORB_API int32_t GetHttpLastError(int32_t* pCurlCode, int32_t* pResponseCode, char* pText, uint32_t textSize);
}

// ---------------------------------------------------------------- download failures

// Why a block attempt (CMultiThreadDownload) or a whole download (CHttpDownloadJob) failed.
enum {
    NORB_DOWNLOAD_OK = 0,         // no failure
    NORB_DOWNLOAD_HTTP = 1,       // the server answered 400 or more, or libcurl failed: see the codes
    NORB_DOWNLOAD_DISK = 2,       // the local file could not be made, opened, written or placed
    NORB_DOWNLOAD_STALLED = 3,    // the transfer broke off or brought nothing for too long
    NORB_DOWNLOAD_CHANGED = 4,    // the file changed on the server while it was downloaded
    NORB_DOWNLOAD_DIGEST = 5,     // the digest did not match, or the digest file gave none
    NORB_DOWNLOAD_CANCELLED = 6,  // Cancel, or a listener
};

// One failure with its reason, as a block's listener or a job's caller learns it.
struct tagHTTPDOWNLOAD_FAILURE {
    int32_t reason;      // NORB_DOWNLOAD_*
    int32_t httpStatus;  // the response code that failed; 0 when none
    int32_t curlCode;    // libcurl's result code; 0 when libcurl did not fail
    char text[256];      // for people: "HTTP response 404", libcurl's text, the system's, ...
};

// ---------------------------------------------------------------- HTTP file client

class CHttpFileClient;
namespace norb::detail {
struct HttpCopyAccess;
class DownloadJob;
}  // namespace norb::detail

extern "C" {
// Downloads the URL into localPath (created or truncated) through the client, in 512 KiB
// blocks: 1 when the whole body was written. timeoutMs (0: none) bounds the whole copy and
// each read. The listener hears of every block, may stop the copy by returning 0 and may
// set a speed limit. A body whose size the server did not announce counts as whole once it
// has ended normally. The client is closed afterwards in every case.
NORB_API int32_t HttpFileCopyFromServer(CHttpFileClient* pClient, const char* pUrl, const CBaseBuffer* pCABundle,
                                        const char* pBearerToken, const char* pExtraHeader, int32_t nHttpAuth,
                                        const char* pUserName, const char* pPassword, int32_t bUseProxy,
                                        int32_t nProxyType, const char* pProxy, const char* pProxyUserName,
                                        const char* pProxyPassword, const char* pLocalPath, uint64_t timeoutMs,
                                        INetFileCopyProgressListener* pListener, uint64_t userValue);
}

// Reads a remote file like a local one. ReadFile_Continue feeds the caller from one body
// transfer on the "HttpRead" thread, which fills the caller's buffer directly and waits
// while nobody reads; ReadFile_Part makes one ranged request per call on the caller's
// thread. Choose one mode per open file: a ReadFile_Part ends a running read-ahead
// transfer, and the next ReadFile_Continue starts a new one at the position.
class NORB_API CHttpFileClient : public IThreadFuncInterface, public IHttpDataCallback {
public:
    CHttpFileClient();
    ~CHttpFileClient() override;
    CHttpFileClient(const CHttpFileClient&) = delete;
    CHttpFileClient& operator=(const CHttpFileClient&) = delete;

    // Closes, then opens the URL with the connection options: 1 on success. The position
    // goes to 0 and any speed limit is dropped.
    int32_t OpenFile(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken, const char* pExtraHeader,
                     int32_t nHttpAuth, const char* pUserName, const char* pPassword, int32_t bUseProxy,
                     int32_t nProxyType, const char* pProxy, const char* pProxyUserName, const char* pProxyPassword);
    // Makes the read thread and every reader give up at once, from any thread; does not wait.
    void PrepareClose();
    // Waits for a running ReadFile_Continue, ends the read thread and closes: 1.
    int32_t CloseFile();
    // Up to length bytes from the position, waiting at most timeoutMs (0 or all ones: no
    // limit); fewer after a time-out or at the end of the body.
    uint32_t ReadFile_Continue(void* pBuffer, uint32_t length, uint64_t timeoutMs);
    // Up to length bytes from the position by ranged requests; 0 when cancelled.
    uint32_t ReadFile_Part(void* pBuffer, uint32_t length, uint64_t timeoutMs);
    // Ends the running transfer.
    void CancelRead();
    // libcurl's average speed of the handle, in KB/s (1000 bytes per second).
    double GetTotalAvgDownloadSpeedKBPS();
    // The last measured speed, in KB/s (bytes per millisecond).
    double GetRealTimeDownloadSpeedKBPS();
    // Bytes per second that reads may deliver; 0 removes the limit.
    void LimitReadSpeed(uint64_t bytesPerSecond);
    // Origin 0: start, 1: position, 2: end; kept within [0, size] (size when known): the new position.
    int64_t SeekFile(int64_t offset, int32_t origin);
    // Where the next read starts: the bytes read so far past the last seek.
    uint64_t GetFilePos();
    // 0 when the server announced no size.
    uint64_t GetFileSize();
    // The version of the open file as its server names it: the strong ETag, else the
    // Last-Modified date; "" when it names neither. Copies at most textSize - 1 bytes and a
    // zero; returns the validator's full length.
    uint32_t GetFileValidator(char* pText, uint32_t textSize);
    // Every later OpenFile must find that version (a validator as GetFileValidator gives
    // it) and fails otherwise; every transfer then stays with it: ranges ask for it with
    // If-Range, and an answer for another version ends the transfer with no byte of it
    // delivered. Null or "": any version (the default).
    void RequireFileValidator(const char* pValidator);
    // A transfer slower than bytesPerSecond for seconds ends, and reads give 0 until the
    // next OpenFile. 0 for either (the default): no such limit. Kept across opens.
    void LimitLowSpeed(uint32_t bytesPerSecond, uint32_t seconds);

    int32_t ThreadLoop(uint64_t param) override;
    uint32_t OnHttpDataRecvCallback(const uint8_t* pData, uint32_t length, uint64_t userValue) override;
    int32_t OnHttpDataProgressCallback(uint64_t userValue) override;

private:
    // HttpFileCopyFromServer's way in (a friend function would drop its dllimport on Windows).
    friend struct norb::detail::HttpCopyAccess;

    int32_t StartHttpReadThread();
    void StopHttpReadThread();
    // Lends the caller's memory to the read thread; gives the fill count seen at the lend.
    uint32_t LendBuffer(void* pBuffer, uint32_t length);
    // 1 once the read thread's transfer reached the end of the body with every byte handed out.
    int32_t IsBodyComplete();

    CBaseLock mMainLock;
    tagHTTPFILEINFO mFileInfo;
    // Raised by one thread and polled by another; plain values so that the range read can
    // take the cancel flag as its stop flag.
    int32_t mClosing;
    int32_t mCancel;
    std::atomic<uint64_t> mFilePos;
    int32_t mRestart;
    CBaseThread mReadThread;
    CBaseLock mBufferLock;
    // 1 from the start of a read thread until its transfer has ended (buffer lock).
    int32_t mTransferRunning NORB_GUARDED_BY(mBufferLock);
    CBaseBuffer mRequestBuffer NORB_GUARDED_BY(mBufferLock);
    CBaseEvent mDataWanted;
    CBaseEvent mRequestFilled;
    CBaseEvent mReaderIdle;
    std::atomic<uint64_t> mLastRecvTick;
    uint64_t mWindowStartTick;
    uint64_t mWindowBytes;
    std::atomic<double> mRealTimeSpeed;
    std::atomic<uint64_t> mSpeedLimit;
    std::atomic<int32_t> mBodyComplete;
    // Counts of fills (buffer full or transfer ended) and of lends, watched briefly by the
    // waiting side before it sleeps on its event.
    std::atomic<uint32_t> mFillSeq;
    std::atomic<uint32_t> mLendSeq;
};

// ---------------------------------------------------------------- block downloader

// One block of a parallel download. The caller fills everything up to the range and keeps
// the record alive while it downloads; the downloader keeps copiedSize and speed current,
// so that starting the same record again resumes where it stopped. The connection options
// are those of OpenHttpFile, one field each; empty texts and 0 mean none.
struct tagMTDOWNLOAD_BLOCK {
    CBaseBuffer caBundle;        // PEM certificates to trust; empty: the system's store
    CBaseStringA bearerToken;    // sent as an "Authorization:Bearer" header
    CBaseStringA extraHeader;    // one more request header line
    int32_t httpAuth;            // libcurl's CURLAUTH_ mask for userName and password
    CBaseStringA userName;       // with httpAuth
    CBaseStringA password;       // with httpAuth; never logged
    int32_t useProxy;            // non-zero: through proxy
    int32_t proxyType;           // libcurl's CURLPROXY_ type
    CBaseStringA proxy;          // host:port of the proxy
    CBaseStringA proxyUserName;  // for the proxy
    CBaseStringA proxyPassword;  // for the proxy; never logged
    CBaseStringA url;            // the file to download
    // The local file, which must exist already.
    CBaseStringA localPath;
    // First byte of the block, and one past its last, in both files.
    int64_t startPos;
    int64_t endPos;       // one past the block's last byte
    uint64_t copiedSize;  // bytes of the block in the file, from startPos on
    // KB/s (bytes per millisecond) of the last piece; 0 while not transferring.
    double speed;

    tagMTDOWNLOAD_BLOCK() : httpAuth(0), useProxy(0), proxyType(0), startPos(0), endPos(0), copiedSize(0), speed(0.0) {}
};

// Told after every attempt at a block that was not cancelled: 1 when the block is complete.
// Called on that block's "MT_ONEBLOCK" thread, with no lock of norb's held.
class NORB_API IMultiThreadDownloadFailedListener {
public:
    virtual ~IMultiThreadDownloadFailedListener() {}
    // userValue as given to DownloadFile; bSuccess 1 when the block is complete (also when it
    // was complete before the attempt), 0 when the attempt failed (another follows after 5 s,
    // or as SetRetryPolicy says). CMultiThreadDownload::GetLastAttemptFailure tells why.
    virtual void OnBlockDownloadResult(uint64_t userValue, int32_t bSuccess) = 0;
};

// What one CMultiThreadDownload works with: its block, its HTTP client and its thread.
struct tagMTDOWNLOAD_THREADINFO {
    tagMTDOWNLOAD_BLOCK* pBlock;  // the caller's record, kept alive by the caller
    CHttpFileClient client;       // the block's connection
    CBaseThread thread;           // "MT_ONEBLOCK"

    tagMTDOWNLOAD_THREADINFO() : pBlock(nullptr) {}
};

// Downloads one block into its place in the local file on an "MT_ONEBLOCK" thread, retrying
// every 5 seconds from the bytes already copied until the block is complete or cancelled.
class NORB_API CMultiThreadDownload : public IThreadFuncInterface {
public:
    CMultiThreadDownload();
    ~CMultiThreadDownload() override;
    CMultiThreadDownload(const CMultiThreadDownload&) = delete;
    CMultiThreadDownload& operator=(const CMultiThreadDownload&) = delete;

    // Ends an earlier download of this object and starts the block (readSize 0: 512 KiB per
    // read). With bWait the call returns once the running attempt has ended; no retry follows.
    void DownloadFile(int32_t bWait, tagMTDOWNLOAD_BLOCK* pBlock, uint32_t readSize,
                      INetFileCopyProgressListener* pProgressListener,
                      IMultiThreadDownloadFailedListener* pResultListener, uint64_t userValue);
    // Stops the download and waits for its thread; no result is reported for it.
    void CancelDownload();
    // Holds the thread after the piece it is reading; nothing when no download runs.
    void PauseDownload();
    // Lets a paused download go on; nothing when no download runs.
    void ResumeDownload();
    // 1 from DownloadFile until the download was cancelled or waited for.
    int32_t IsDownloadingStart();
    // The version every attempt must find, as CHttpFileClient::RequireFileValidator takes it;
    // call it before DownloadFile. An attempt that finds another version fails.
    void RequireFileValidator(const char* pValidator);
    // The low-speed limit of the block's client, as CHttpFileClient::LimitLowSpeed takes it;
    // call it before DownloadFile.
    void LimitLowSpeed(uint32_t bytesPerSecond, uint32_t seconds);
    // After a failed attempt the next one waits backoffBaseMs, doubled for every further
    // failure in a row (at most a minute, or backoffBaseMs when that is longer); after
    // maxFailedAttempts failures in a row without a byte gained (0: no limit) the thread
    // ends, the block incomplete. Not called: every 5 s, for ever. Call it before DownloadFile.
    void SetRetryPolicy(uint32_t maxFailedAttempts, uint32_t backoffBaseMs);
    // Why the last attempt failed: 1 and *pFailure filled after a failed attempt (also from
    // OnBlockDownloadResult, on the block's thread), 0 and NORB_DOWNLOAD_OK otherwise.
    int32_t GetLastAttemptFailure(tagHTTPDOWNLOAD_FAILURE* pFailure);

    int32_t ThreadLoop(uint64_t param) override;

private:
    int32_t DownloadOneBlock(tagMTDOWNLOAD_THREADINFO* pInfo);
    void WaitForDownloadEnd();

    std::atomic<int32_t> mDownloading;
    tagMTDOWNLOAD_THREADINFO mThreadInfo;
    uint32_t mReadSize;
    std::atomic<uint32_t> mCancel;
    CBaseEvent mPauseEvent;
    CBaseEvent mStopEvent;
    std::atomic<INetFileCopyProgressListener*> mpProgressListener;
    std::atomic<IMultiThreadDownloadFailedListener*> mpResultListener;
    std::atomic<uint64_t> mUserValue;
};

// ---------------------------------------------------------------- download job

// The digests a download job can check.
enum {
    NORB_DIGEST_MD5 = 1,     // 16 bytes, 32 hexadecimal digits
    NORB_DIGEST_SHA256 = 2,  // 32 bytes, 64 hexadecimal digits
};

// Told how a CHttpDownloadJob goes: on one of the job's threads, never two calls at once,
// with no lock of norb's held; it may call the job's Cancel.
class NORB_API IHttpDownloadJobListener {
public:
    virtual ~IHttpDownloadJobListener() {}
    // done bytes of total (0: the server announced none) are in the file, resumed ones
    // included; bytesPerSecond over the last two seconds.
    virtual void OnHttpDownloadProgress(uint64_t userValue, uint64_t done, uint64_t total, double bytesPerSecond) = 0;
};

// How a download job ended (GetResult).
struct tagHTTPDOWNLOAD_RESULT {
    tagHTTPDOWNLOAD_FAILURE failure;  // reason NORB_DOWNLOAD_OK: the file is in its place
    int32_t opened;                   // 1 once the server answered for the file (else failure says why not)
    uint64_t size;                    // the file's size on the server; 0: not announced
    uint64_t bytes;                   // bytes moved by this run
    uint64_t resumedBytes;            // bytes found from an interrupted run of the same download
    int32_t singleStream;             // 1: no size or no byte ranges, so one stream that cannot resume
    int32_t startedOver;              // 1: an interrupted run was found, but the file has changed since
    char version[128];                // the server's validator of the file (ETag or date); "" when none
    char previousVersion[128];        // with startedOver: the version the interrupted run had
};

// Downloads a URL to a file in one call. The file is fetched in blocks on worker threads
// into a part file beside it (NAME.<12 hex digits>.norb-part), with a state file
// (NAME.norb-fetch) that lets the same call, after a crash or a Cancel, go on where it
// stopped when the server still has the same version. Every block is of that one
// version; a failing block is retried with a growing pause, up to a limit. A server that
// ignores ranges or announces no size is read in one stream. Once complete (and its
// digest checked, when one is asked for) the part file takes the file's name in one
// step; a failed download leaves an existing file as it was. Settings are taken before
// Start; a job runs one download at a time.
class NORB_API CHttpDownloadJob {
public:
    CHttpDownloadJob();
    // Cancels a running download and waits for it.
    ~CHttpDownloadJob();
    CHttpDownloadJob(const CHttpDownloadJob&) = delete;
    CHttpDownloadJob& operator=(const CHttpDownloadJob&) = delete;

    // The connection options of OpenHttpFile, copied.
    void SetConnection(const CBaseBuffer* pCABundle, const char* pBearerToken, const char* pExtraHeader,
                       int32_t nHttpAuth, const char* pUserName, const char* pPassword, int32_t bUseProxy,
                       int32_t nProxyType, const char* pProxy, const char* pProxyUserName, const char* pProxyPassword);
    // Blocks at once, 1 to 64 (default 4).
    void SetBlocks(uint32_t count);
    // Failed attempts in a row, without a byte gained, after which a block gives up (default
    // 3, at least 1), and the pause after the first (default 1000 ms; it doubles each time).
    void SetRetryPolicy(uint32_t maxFailedAttempts, uint32_t backoffBaseMs);
    // Bytes per second over all blocks; 0 (the default): none.
    void SetSpeedLimit(uint64_t bytesPerSecond);
    // As CHttpFileClient::LimitLowSpeed, for every transfer of the job.
    void LimitLowSpeed(uint32_t bytesPerSecond, uint32_t seconds);
    // The file must have this digest (hexadecimal, either case): 1 when taken, 0 for a kind
    // or a text that is none. Null: no check.
    int32_t SetExpectedDigest(int32_t digestKind, const char* pHexDigest);
    // The digest is read from this URL before the download: bare hexadecimal text or lines
    // as md5sum and sha256sum write them ("HASH  NAME" or "HASH *NAME"), of which the one
    // that names the file (by the URL's or the local file's name) or else the only one
    // serves. Fetched with the job's connection options; a file of more than 1 MiB is
    // refused. Null: no check.
    void SetDigestUrl(int32_t digestKind, const char* pDigestUrl);
    // 0: an existing file is never replaced (the download then fails); 1 (the default):
    // it is replaced in one step.
    void SetReplaceExisting(int32_t bReplace);
    // May be null.
    void SetListener(IHttpDownloadJobListener* pListener, uint64_t userValue);

    // Starts the download of the URL to the local path: 1 when it started, 0 while another
    // runs or without a URL or path.
    int32_t Start(const char* pUrl, const char* pLocalPath);
    // Waits up to timeoutMs (all ones: no limit) for the download to end: 1 when it has.
    int32_t Wait(uint64_t timeoutMs);
    // Ends the download soon, from any thread; a download in blocks keeps its state to resume.
    void Cancel();
    // How the last download ended: 1 when its file is in place, 0 otherwise (and while it runs).
    int32_t GetResult(tagHTTPDOWNLOAD_RESULT* pResult);
    // Start, then Wait without limit: 1 when the file is in place.
    int32_t Download(const char* pUrl, const char* pLocalPath);

private:
    norb::detail::DownloadJob* mBody;
};
