// What a CMultiThreadDownload keeps beyond its fixed layout: the caller's retry policy and
// why its last attempt failed. Kept aside, keyed by the object, for as long as it lives.
#pragma once

#include <norb/http.h>

#include <string>

namespace norb::detail {

struct BlockRetryPolicy {
    uint32_t maxFailures = 0;  // failed attempts in a row that end the download; 0: none
    uint32_t backoffBaseMs = 5000;
    bool growing = false;  // the pause doubles with every failure in a row
};

// The pause after the failures-th failed attempt in a row: the base, doubled each time
// when the policy grows, never above a minute (or the base when that is longer).
uint64_t RetryPauseMs(const BlockRetryPolicy& policy, uint32_t failures);

BlockRetryPolicy RetryPolicyOf(const void* download);
void SetRetryPolicy(const void* download, const BlockRetryPolicy& policy);
// Keeps the result of an attempt (reason NORB_DOWNLOAD_OK for a success) and gives the
// failed attempts in a row that gained no byte, this one included.
uint32_t NoteAttempt(const void* download, const tagHTTPDOWNLOAD_FAILURE& result, bool gainedBytes);
// A new download of the object starts with no failure behind it.
void ResetAttempts(const void* download);
tagHTTPDOWNLOAD_FAILURE LastAttemptFailureOf(const void* download);
void ForgetBlockDownload(const void* download);

// A failure record of that reason, codes and text (cut to fit).
tagHTTPDOWNLOAD_FAILURE MakeDownloadFailure(int32_t reason, int32_t httpStatus, int32_t curlCode,
                                            const std::string& text);
// The calling thread's last failed open, as GetHttpLastError tells it.
tagHTTPDOWNLOAD_FAILURE OpenFailure();

}  // namespace norb::detail
