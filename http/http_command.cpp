// Whole GET and POST commands into a CBaseBuffer, and digest texts fetched by URL.
#include "http/curl_api.h"

#include "http/digest_text.h"

#include <cstring>
#include <vector>

using namespace norb::detail;

namespace {

// Runs the configured command; the body goes to the end of response. 1 for a code below 400.
int32_t PerformCommand(CURL* handle, const char* url, CBaseBuffer* response) {
    // The buffer is growable and there is no stop flag; the progress callback ends the transfer
    // after 30 seconds.
    CurlBufferContext context{response, 1, nullptr, MS_GetTime(), 0, 30000};
    SetTransferCallbacks(handle, &curl_write_cbuffer_func, &curl_progress_func, &context);
    SetLong(handle, CURLOPT_CONNECTTIMEOUT_MS, 10000);
    // This limit covers the whole transfer, connecting included, so at 10 seconds it is reached
    // before the callback's 30.
    SetLong(handle, CURLOPT_TIMEOUT_MS, 10000);
    // libcurl writes here while the handle lives, so the array must outlast the handle, which is
    // cleaned up before this function returns. It starts empty so that RecordCurlFailure can tell
    // when there is no detail and use the general text.
    char detail[CURL_ERROR_SIZE] = {0};
    SetPointer(handle, CURLOPT_ERRORBUFFER, detail);
    const CURLcode res = gCurl.easy_perform(handle);
    int32_t ok = 0;
    if (res != CURLE_OK) {
        DbgOutputA(2, "<%s> open failed: %s\r\n", UrlForLog(url).c_str(), gCurl.easy_strerror(res));
        RecordCurlFailure(res, detail);
    } else {
        long code = 200;
        gCurl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        // Redirects are followed, so this is normally the final answer's code: 204 succeeds and
        // 404 fails. The body of a failed answer has already been appended to response.
        if (code < 400) {
            ok = 1;
        } else {
            DbgOutputA(2, "<%s> response: %ld\r\n", UrlForLog(url).c_str(), code);
            RecordResponseFailure(code);
        }
    }
    // Success and failure both pass here, so the handle made by RunCommand is released exactly
    // once.
    CleanupHandle(handle);
    return ok;
}

// A command with the caller's connection options that follows redirects; setUp adds what
// the command sends. initFailText is the log line's name for a handle libcurl refuses.
template <class SetUp>
int32_t RunCommand(const char* url, bool argumentsGiven, const ConnectionOptions& options, const char* initFailText,
                   CBaseBuffer* response, SetUp setUp) {
    // Comes before the argument check because it clears the thread's failure record; the other
    // order would wipe out a bad-argument failure.
    if (!BeginHttpCall()) return 0;
    // argumentsGiven carries the caller's own null checks, so bad arguments are recorded in one
    // place and no handle is made for them.
    if (!url || !url[0] || !argumentsGiven) {
        RecordCurlFailure(CURLE_BAD_FUNCTION_ARGUMENT, nullptr);
        return 0;
    }
    CURL* handle = CreateConfiguredHandle(url, options, initFailText);
    if (!handle) return 0;
    SetLong(handle, CURLOPT_FOLLOWLOCATION, 1);
    // Keeps libcurl from using signals for its timeouts, which matters when transfers run on
    // several threads.
    SetLong(handle, CURLOPT_NOSIGNAL, 1);
    // Runs after the shared options, so a command may override them.
    setUp(handle);
    return PerformCommand(handle, url, response);
}

}  // namespace

extern "C" {

int32_t PerformHttpGetCommand(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                              const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName, const char* pPassword,
                              int32_t bUseProxy, int32_t nProxyType, const char* pProxy, const char* pProxyUserName,
                              const char* pProxyPassword, CBaseBuffer* pResponse) {
    const ConnectionOptions options{pCABundle, pBearerToken, pExtraHeader, nHttpAuth,      pUserName,     pPassword,
                                    bUseProxy, nProxyType,   pProxy,       pProxyUserName, pProxyPassword};
    // GET is libcurl's default method, so there is nothing to add.
    return RunCommand(pUrl, pResponse != nullptr, options, "gfnCurlEasyInit failed", pResponse, [](CURL*) {});
}

int32_t PerformHttpPostCommand(const char* pUrl, const CBaseBuffer* pCABundle, const char* pBearerToken,
                               const char* pExtraHeader, int32_t nHttpAuth, const char* pUserName,
                               const char* pPassword, int32_t bUseProxy, int32_t nProxyType, const char* pProxy,
                               const char* pProxyUserName, const char* pProxyPassword, const CBaseBuffer* pBody,
                               CBaseBuffer* pResponse) {
    const ConnectionOptions options{pCABundle, pBearerToken, pExtraHeader, nHttpAuth,      pUserName,     pPassword,
                                    bUseProxy, nProxyType,   pProxy,       pProxyUserName, pProxyPassword};
    // Both buffers must be non-null, though the body may be empty. The lambda runs before
    // RunCommand returns, so capturing the pointer is enough.
    return RunCommand(pUrl, pBody && pResponse, options, "curl_easy_init failed", pResponse, [pBody](CURL* handle) {
        SetLong(handle, CURLOPT_POST, 1);
        // An empty body is sent as an empty body: without the fields libcurl would read
        // one from standard input.
        const bool empty = pBody->GetAvailSize() == 0;
        // libcurl keeps this pointer instead of copying the data, so pBody must not change until
        // the transfer ends, which happens within this call.
        SetPointer(handle, CURLOPT_POSTFIELDS, empty ? "" : static_cast<const void*>(pBody->GetBuffer()));
        // The explicit size lets a body contain zero bytes; without it libcurl would measure the
        // body with strlen.
        SetOffset(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pBody->GetAvailSize()));
    });
}

int32_t GetHttpFileMD5(const char* pUrl, uint8_t md5[16]) {
    if (!CurlReady()) return 0;
    CBaseBuffer body;
    if (!PerformHttpGetCommand(pUrl, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                               &body)) {
        return 0;
    }
    // Bare hexadecimal text, or md5sum's lines: the one that names the file the digest
    // file is named after ("data.bin" for "data.bin.md5"), else the only one. A body that
    // gives no digest leaves md5 as it was and fails.
    const std::string text(reinterpret_cast<const char*>(body.GetBuffer()), body.GetAvailSize());
    std::string name = LastPathElement(pUrl);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    std::vector<uint8_t> digest;
    if (!DigestForFile(text, name, 16, &digest)) return 0;
    if (md5) std::memcpy(md5, digest.data(), 16);
    return 1;
}

}  // extern "C"
