// Why the calling thread's last open, GET or POST failed, kept per thread as errno is.
// The library's own last error tells the same failure as NORB_ERROR_HTTP with the same text.
#include "http/curl_api.h"

#include "platform/last_error.h"

#include <string>

namespace norb::detail {

namespace {

// Keeps one failure record per thread, so concurrent transfers do not overwrite each other's
// reason. BeginHttpCall resets it, the two Record functions fill it, and GetHttpLastError copies
// it out without clearing it, so it can be read repeatedly until the next call begins.
struct HttpFailure {
    bool failed = false;
    int32_t curlCode = 0;
    int32_t responseCode = 0;
    std::string text;
};

thread_local HttpFailure tLastFailure;

}  // namespace

bool BeginHttpCall() {
    tLastFailure = HttpFailure{};
    ClearLastError();
    if (CurlReady()) return true;
    RecordCurlFailure(CURLE_FAILED_INIT, "libcurl is not loaded");
    return false;
}

void RecordCurlFailure(CURLcode code, const char* detail) {
    tLastFailure.failed = true;
    tLastFailure.curlCode = code;
    tLastFailure.responseCode = 0;
    if (detail && detail[0]) {
        tLastFailure.text = detail;
    } else {
        tLastFailure.text = gCurl.easy_strerror ? gCurl.easy_strerror(code) : "";
    }
    RecordFailure(NORB_ERROR_HTTP, tLastFailure.text);
}

void RecordResponseFailure(long responseCode) {
    tLastFailure.failed = true;
    tLastFailure.curlCode = CURLE_OK;
    tLastFailure.responseCode = static_cast<int32_t>(responseCode);
    tLastFailure.text = "HTTP response " + std::to_string(responseCode);
    RecordFailure(NORB_ERROR_HTTP, tLastFailure.text);
}

void RecordVersionFailure(const std::string& text) {
    tLastFailure.failed = true;
    tLastFailure.curlCode = CURLE_OK;
    tLastFailure.responseCode = 0;
    tLastFailure.text = text;
}

}  // namespace norb::detail

using namespace norb::detail;

extern "C" int32_t GetHttpLastError(int32_t* pCurlCode, int32_t* pResponseCode, char* pText, uint32_t textSize) {
    const HttpFailure& last = tLastFailure;
    if (pCurlCode) *pCurlCode = last.curlCode;
    if (pResponseCode) *pResponseCode = last.responseCode;
    CopyCutText(last.text, pText, textSize);
    return last.failed ? 1 : 0;
}
