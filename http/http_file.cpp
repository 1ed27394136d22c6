// Opened remote files: the size probe, range reads, streamed reads and the speed query.
#include "http/curl_api.h"

#include <stdio.h>

using namespace norb::detail;

namespace {

// Opens a remote file on one libcurl handle, learns its length with a request that carries no
// body, then reads it as bounded ranges into the caller's memory or as a stream into a callback.
// The handle is kept in the tagHTTPFILEINFO from open to close and serves every read in between.
// Options set on it stay set, so each kind of read clears the other's start position and installs
// its own callbacks before it performs. Transfers on one handle must therefore not overlap.
constexpr long kBodyBufferSize = 512 * 1024;

// Carries the caller's callback through libcurl's C callbacks.
struct StreamAdapter {
    // Borrowed, and may be null: the body is then discarded and nothing here stops the transfer.
    IHttpDataCallback* callback;
    uint64_t userValue;
};

// libcurl ends the transfer with a write error when the returned count differs from the count it
// offered, so a callback that takes fewer bytes stops the stream. Without a callback the full
// count is returned, which keeps the transfer going.
size_t StreamWrite(char* data, size_t size, size_t count, void* context) {
    const size_t n = size * count;
    auto* adapter = static_cast<StreamAdapter*>(context);
    if (!adapter || !adapter->callback) return n;
    return adapter->callback->OnHttpDataRecvCallback(reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(n),
                                                     adapter->userValue);
}

int StreamProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* adapter = static_cast<StreamAdapter*>(context);
    if (!adapter || !adapter->callback) return 0;
    // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, the result
    // StreamHttpBody treats as a requested stop.
    return adapter->callback->OnHttpDataProgressCallback(adapter->userValue) ? 1 : 0;
}

// The probe: 1 with the announced length in *length (-1: none), 0 after logging why not.
int32_t ProbeFile(CURL* handle, const char* url, curl_off_t* length) {
    SetLong(handle, CURLOPT_FOLLOWLOCATION, 1);
    SetLong(handle, CURLOPT_NOSIGNAL, 1);
    SetLong(handle, CURLOPT_NOBODY, 1);
    SetLong(handle, CURLOPT_CONNECTTIMEOUT_MS, 10000);
    SetLong(handle, CURLOPT_TIMEOUT_MS, 10000);
    char detail[CURL_ERROR_SIZE] = {0};
    SetPointer(handle, CURLOPT_ERRORBUFFER, detail);
    CURLcode res = gCurl.easy_perform(handle);
    // The handle outlives this buffer, and later transfers run on other threads.
    SetPointer(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (res != CURLE_OK) {
        DbgOutputA(2, "<%s> open failed: %s\r\n", UrlForLog(url).c_str(), gCurl.easy_strerror(res));
        RecordCurlFailure(res, detail);
        return 0;
    }
    long code = 200;
    gCurl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400) {
        DbgOutputA(2, "<%s> response: %ld\r\n", UrlForLog(url).c_str(), code);
        RecordResponseFailure(code);
        return 0;
    }
    res = gCurl.easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, length);
    if (res != CURLE_OK) {
        DbgOutputA(2, "GetFileSize failed: %s\r\n", gCurl.easy_strerror(res));
        RecordCurlFailure(res, nullptr);
        return 0;
    }
    if (HandleRecord* record = RecordOf(handle)) record->openedValidator = ValidatorOf(*record);
    // From here on the handle carries bodies.
    SetLong(handle, CURLOPT_NOBODY, 0);
    SetLong(handle, CURLOPT_CONNECTTIMEOUT_MS, 10000);
    SetLong(handle, CURLOPT_TIMEOUT_MS, 10000);
    SetLong(handle, CURLOPT_TCP_KEEPALIVE, 1);
    SetLong(handle, CURLOPT_TCP_KEEPIDLE, 120);
    SetLong(handle, CURLOPT_TCP_KEEPINTVL, 60);
    // Larger pieces per write callback: fewer calls and receive system calls per byte.
    SetLong(handle, CURLOPT_BUFFERSIZE, kBodyBufferSize);
    return 1;
}

// Keeps in the handle's record why a transfer ended early, when the record is what ended it.
void NoteTransferEnd(CURL* handle, const char* url, CURLcode res) {
    HandleRecord* record = RecordOf(handle);
    if (!record) return;
    if (res == CURLE_OPERATION_TIMEDOUT && record->lowSpeedLimited) record->tooSlow = true;
    if (record->versionChanged) {
        DbgOutputA(2, "<%s> the file changed on the server: %s instead of %s\r\n", UrlForLog(url).c_str(),
                   ValidatorOf(*record).c_str(), record->requiredValidator.c_str());
        record->versionChanged = false;
    }
}

}  // namespace

namespace norb::detail {

CURLcode StreamHttpBody(tagHTTPFILEINFO* info, uint64_t offset, IHttpDataCallback* callback, uint64_t userValue) {
    if (!CurlReady()) return CURLE_FAILED_INIT;
    if (!info || !info->handle) return CURLE_BAD_FUNCTION_ARGUMENT;
    CURL* handle = info->handle;
    StreamAdapter adapter{callback, userValue};
    // A range left over from a range read on this handle would win over the offset.
    SetPointer(handle, CURLOPT_RANGE, nullptr);
    SetOffset(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    SetTransferCallbacks(handle, &StreamWrite, &StreamProgress, &adapter);
    SetLong(handle, CURLOPT_TIMEOUT_MS, 0);
    const CURLcode res = gCurl.easy_perform(handle);
    if (res != CURLE_OK && res != CURLE_ABORTED_BY_CALLBACK) {
        DbgOutputA(2, "ReadHttpBodyWithCustomCallback failed, res=%ld: %s\r\n", static_cast<long>(res),
                   gCurl.easy_strerror(res));
    }
    NoteTransferEnd(handle, info->url.GetString(), res);
    return res;
}

}  // namespace norb::detail

extern "C" {

int32_t OpenHttpFile(tagHTTPFILEINFO* pInfo, const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                     const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName, const char* pPassword,
                     int32_t bUseProxy, int32_t nProxyType, const char* pProxy, const char* pProxyUserName,
                     const char* pProxyPassword) {
    if (!BeginHttpCall()) return 0;
    if (!pInfo) {
        RecordCurlFailure(CURLE_BAD_FUNCTION_ARGUMENT, nullptr);
        return 0;
    }
    const char* url = pUrl ? pUrl : "";
    const ConnectionOptions options{pCABundle, pBearerToken, pExtraHeader, nHttpAuth,      pUserName,     pPassword,
                                    bUseProxy, nProxyType,   pProxy,       pProxyUserName, pProxyPassword};
    curl_off_t length = -1;
    CURL* handle = CreateConfiguredHandle(url, options, "gfnCurlEasyInit failed");
    int32_t ok = handle ? ProbeFile(handle, url, &length) : 0;
    if (!ok) {
        CleanupHandle(handle);
        handle = nullptr;
    }
    // Overwrites the old handle without releasing it, so an open record must be closed first.
    // After a failed open the null handle makes later reads return at their first check.
    pInfo->handle = handle;
    pInfo->url.Set(url);
    // An unannounced length (-1) and an empty file both become 0, so callers must read 0 as "size
    // not known".
    pInfo->fileSize = length > 0 ? static_cast<uint64_t>(length) : 0;
    DbgOutputA(2, "%s: %lld\r\n", "OpenHttpFile", static_cast<long long>(pInfo->fileSize));
    return ok;
}

void CloseHttpFile(tagHTTPFILEINFO* pInfo) {
    if (!CurlReady() || !pInfo) return;
    CleanupHandle(static_cast<CURL*>(pInfo->handle));
    pInfo->handle = nullptr;
    pInfo->url.Free();
    pInfo->fileSize = 0;
}

uint32_t ReadHttpBody(tagHTTPFILEINFO* pInfo, uint64_t offset, void* pBuffer, uint32_t length, uint64_t timeoutMs,
                      int32_t* pStopFlag, int32_t* pTimedOut) {
    if (pTimedOut) *pTimedOut = 0;
    if (!CurlReady()) return 0;
    if (!pInfo || !pInfo->handle || !pBuffer || length == 0) return 0;
    CURL* handle = pInfo->handle;

    CBaseBuffer bound;
    bound.BindBuffer(pBuffer, length);
    bound.SetAvailSize(0);
    CurlBufferContext context{&bound, 0, pStopFlag, MS_GetTime(), 0, timeoutMs};

    char range[32] = {0};
    snprintf(range, sizeof range, "%llu-%llu", static_cast<unsigned long long>(offset),
             static_cast<unsigned long long>(offset + length - 1));
    // An offset left over from a streamed read on this handle would win over the range.
    SetOffset(handle, CURLOPT_RESUME_FROM_LARGE, 0);
    SetPointer(handle, CURLOPT_RANGE, range);
    SetTransferCallbacks(handle, &curl_write_cbuffer_func, &curl_progress_func, &context);
    SetLong(handle, CURLOPT_TIMEOUT_MS, 0);
    const CURLcode res = gCurl.easy_perform(handle);
    NoteTransferEnd(handle, pInfo->url.GetString(), res);
    uint32_t got = bound.GetAvailSize();
    long responseCode = 0;
    gCurl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);
    if (responseCode == 200 && offset > 0) {
        // The server ignored the range and sent the file from its start: none of it is ours.
        DbgOutputA(2, "readfile: the server sent the whole file instead of bytes %s\r\n", range);
        return 0;
    }
    if (res != CURLE_OK) {
        DbgOutputA(2, "readfile failed, read count=%ld: %s\r\n", static_cast<long>(got), gCurl.easy_strerror(res));
        if (res == CURLE_OPERATION_TIMEDOUT && pTimedOut) *pTimedOut = 1;
    }
    return got;
}

void ReadHttpBodyWithCustomCallback(tagHTTPFILEINFO* pInfo, uint64_t offset, IHttpDataCallback* pCallback,
                                    uint64_t userValue) {
    // The result is dropped here; code that must tell a complete body from a broken one calls
    // StreamHttpBody itself, as CHttpFileClient::ThreadLoop does.
    StreamHttpBody(pInfo, offset, pCallback, userValue);
}

// Gives libcurl's average for the handle's latest transfer in bytes per second, or 0.0 when it
// can't be had.
double GetHttpDownloadSpeedBPS(void* handle) {
    if (!CurlReady() || !handle) return 0.0;
    curl_off_t speed = 0;
    return gCurl.easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK ? static_cast<double>(speed) : 0.0;
}

}  // extern "C"
