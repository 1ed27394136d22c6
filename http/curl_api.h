// The libcurl entry points norb resolves at load time, and the few helpers every
// transfer shares. libcurl's header gives the types and constants only: nothing here
// links libcurl.
#pragma once

#include <norb/http.h>

#include "core/transfer_speed.h"
#include "platform/clock.h"

#include <curl/curl.h>

#include <string>

namespace norb::detail {

struct CurlApi {
    decltype(&curl_version) version;
    decltype(&curl_global_init) global_init;
    decltype(&curl_global_cleanup) global_cleanup;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_duphandle) easy_duphandle;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_timeout) multi_timeout;
    decltype(&curl_multi_fdset) multi_fdset;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// Every pointer is null while libcurl is not loaded. Written only by the loader, which
// the host runs before the first transfer and after the last.
extern CurlApi gCurl;

// True when libcurl is loaded; otherwise writes "MUST Init LibCURL first!" and gives false.
bool CurlReady();

// The eleven connection options of every entry point, in their order.
struct ConnectionOptions {
    const CBaseBuffer* caBundle;
    const char* bearerToken;
    const char* extraHeader;
    int32_t httpAuth;
    const char* userName;
    const char* password;
    int32_t useProxy;
    int32_t proxyType;
    const char* proxy;
    const char* proxyUserName;
    const char* proxyPassword;
};

// What norb keeps with each easy handle (as CURLOPT_PRIVATE): its header list, and what
// the responses on it say about the version of the file.
struct HandleRecord {
    curl_slist* headers = nullptr;
    // Of the response whose headers arrived last.
    long status = 0;
    std::string etag;
    std::string lastModified;
    // ValidatorOf the probe's answer, kept from the open on.
    std::string openedValidator;
    // When set, a success answer for another version of the file ends its transfer.
    std::string requiredValidator;
    bool versionChanged = false;
    // CURLOPT_LOW_SPEED_LIMIT is set, and a transfer on the handle ended below it.
    bool lowSpeedLimited = false;
    bool tooSlow = false;
};

// A new easy handle set up with the URL, the header list, proxy, authentication and the
// certificate checks; null (after writing initFailedText) when libcurl cannot make one.
// Its record is kept with the handle and released by CleanupHandle.
CURL* CreateConfiguredHandle(const char* url, const ConnectionOptions& options, const char* initFailedText);
// Cleans the handle up, then releases its record; null is accepted.
void CleanupHandle(CURL* handle);
HandleRecord* RecordOf(CURL* handle);
// libcurl's header callback: keeps the status and validators of each response in the
// record, and refuses (ends the transfer) a success answer for another version.
size_t OnResponseHeader(char* data, size_t size, size_t count, void* record);
// The strong ETag of the last response, else its Last-Modified date; empty when neither.
std::string ValidatorOf(const HandleRecord& record);

// What the owner of a CHttpFileClient asked of every file it opens; kept aside, as the
// client's layout is fixed.
struct ClientRequirements {
    std::string validator;  // empty: any version
    uint32_t lowSpeedBytes = 0;
    uint32_t lowSpeedSeconds = 0;
};
ClientRequirements RequirementsOf(const void* client);
void RequireValidator(const void* client, const char* validator);
void RequireLowSpeed(const void* client, uint32_t bytesPerSecond, uint32_t seconds);
void ForgetRequirements(const void* client);
// Applies them to a file just opened: false (logged, and recorded as the open's failure)
// when the server already has another version. Otherwise every later range asks for
// that version (If-Range) and the low-speed limit is set.
bool ApplyRequirements(tagHTTPFILEINFO* info, const ClientRequirements& requirements);
// True once a transfer on the file's handle ended below the low-speed limit.
bool EndedTooSlow(tagHTTPFILEINFO* info);

// Typed setters for the variadic curl_easy_setopt.
inline void SetLong(CURL* h, CURLoption option, long value) { gCurl.easy_setopt(h, option, value); }
inline void SetOffset(CURL* h, CURLoption option, curl_off_t value) { gCurl.easy_setopt(h, option, value); }
inline void SetPointer(CURL* h, CURLoption option, const void* value) { gCurl.easy_setopt(h, option, value); }
// The transfer's body goes to write and its progress to progress, both with context.
void SetTransferCallbacks(CURL* handle, curl_write_callback write, curl_xferinfo_callback progress, void* context);

// Shared by the buffer-filling write callback and the progress callback of one transfer.
struct CurlBufferContext {
    CBaseBuffer* buffer;      // null: bytes are accepted and dropped
    int32_t growable;         // 0: bound to fixed memory, only its free room is filled
    const int32_t* stopFlag;  // non-zero value ends the transfer; may be null
    uint64_t startTick;
    uint64_t lastRecvTick;  // 0 until data arrives
    uint64_t timeoutMs;     // from startTick; 0: no limit
};

size_t curl_write_cbuffer_func(char* data, size_t size, size_t count, void* context);
int curl_progress_func(void* context, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

// ReadHttpBodyWithCustomCallback, giving libcurl's result as well (CURLE_FAILED_INIT when
// refused, CURLE_BAD_FUNCTION_ARGUMENT without a handle).
CURLcode StreamHttpBody(tagHTTPFILEINFO* info, uint64_t offset, IHttpDataCallback* callback, uint64_t userValue);

// The calling thread's record of why its last open, GET or POST failed (GetHttpLastError).
// A failure of libcurl keeps its error buffer's detail when there is one, else its error text.
// BeginHttpCall clears the record, then is CurlReady, recording the refusal as the failure.
bool BeginHttpCall();
void RecordCurlFailure(CURLcode code, const char* detail);
void RecordResponseFailure(long responseCode);
void RecordVersionFailure(const std::string& text);

// The URL as it may appear in the log: a password in its user part is replaced by "***".
std::string UrlForLog(const char* url);

// Sleeps through the pause RateLimitPauseMs asks for, on the calling thread.
inline void PauseForRateLimit(uint64_t limit, uint32_t bytes, uint64_t startTick) {
    const uint64_t pauseMs = RateLimitPauseMs(limit, bytes, startTick);
    if (pauseMs) HQ_Sleep(static_cast<uint32_t>(pauseMs < 0xFFFFFFFEu ? pauseMs : 0xFFFFFFFEu));
}

}  // namespace norb::detail
