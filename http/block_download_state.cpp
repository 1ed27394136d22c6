/*
 * Keeps a retry policy, the last attempt's result and a count of failures in a map keyed by object
 * address, with one mutex held for each access. Setting a policy or noting an attempt creates the
 * entry; the readers return defaults when there is none. The result goes out by value, so callers
 * hold no reference into the map after the lock is released.
 */
#include "http/block_download_state.h"

#include <cstring>
#include <map>
#include <mutex>

namespace norb::detail {

namespace {

struct BlockDownloadState {
    BlockRetryPolicy policy;
    tagHTTPDOWNLOAD_FAILURE failure{};
    uint32_t failuresInRow = 0;
};

std::mutex gStatesMutex;
std::map<const void*, BlockDownloadState> gStates;  // under gStatesMutex

}  // namespace

uint64_t RetryPauseMs(const BlockRetryPolicy& policy, uint32_t failures) {
    // With a growing base of 5000, failures 1 to 4 give 5000, 10000, 20000 and 40000, and the
    // fifth reaches 80000 and is cut to 60000. A base of 90000 is its own cap. Doubling stops at
    // the cap, so the 64-bit value cannot overflow.
    const uint64_t cap = policy.backoffBaseMs > 60000 ? policy.backoffBaseMs : 60000;
    uint64_t pause = policy.backoffBaseMs;
    for (uint32_t i = 1; policy.growing && i < failures && pause < cap; ++i) pause *= 2;
    return pause < cap ? pause : cap;
}

BlockRetryPolicy RetryPolicyOf(const void* download) {
    std::lock_guard<std::mutex> guard(gStatesMutex);
    auto found = gStates.find(download);
    return found == gStates.end() ? BlockRetryPolicy{} : found->second.policy;
}

void SetRetryPolicy(const void* download, const BlockRetryPolicy& policy) {
    std::lock_guard<std::mutex> guard(gStatesMutex);
    // Only the policy is replaced; a run of failures already counted goes on.
    gStates[download].policy = policy;
}

uint32_t NoteAttempt(const void* download, const tagHTTPDOWNLOAD_FAILURE& result, bool gainedBytes) {
    std::lock_guard<std::mutex> guard(gStatesMutex);
    BlockDownloadState& state = gStates[download];
    state.failure = result;
    if (result.reason == NORB_DOWNLOAD_OK) {
        state.failuresInRow = 0;
    } else {
        // A failure that gained bytes starts a new run with itself as the first: after three
        // fruitless failures it gives 1, and the next fruitless one gives 2.
        state.failuresInRow = gainedBytes ? 1 : state.failuresInRow + 1;
    }
    return state.failuresInRow;
}

void ResetAttempts(const void* download) {
    std::lock_guard<std::mutex> guard(gStatesMutex);
    auto found = gStates.find(download);
    if (found == gStates.end()) return;
    // The policy stays, so one set before the download starts still applies.
    found->second.failure = tagHTTPDOWNLOAD_FAILURE{};
    found->second.failuresInRow = 0;
}

tagHTTPDOWNLOAD_FAILURE LastAttemptFailureOf(const void* download) {
    std::lock_guard<std::mutex> guard(gStatesMutex);
    auto found = gStates.find(download);
    return found == gStates.end() ? tagHTTPDOWNLOAD_FAILURE{} : found->second.failure;
}

void ForgetBlockDownload(const void* download) {
    std::lock_guard<std::mutex> guard(gStatesMutex);
    // The key is a bare address, so an entry left behind would pass to a later object at the same
    // place.
    gStates.erase(download);
}

tagHTTPDOWNLOAD_FAILURE MakeDownloadFailure(int32_t reason, int32_t httpStatus, int32_t curlCode,
                                            const std::string& text) {
    tagHTTPDOWNLOAD_FAILURE failure{};
    failure.reason = reason;
    failure.httpStatus = httpStatus;
    failure.curlCode = curlCode;
    // One byte is held back, and the zeroed record supplies the terminator there.
    const size_t n = text.size() < sizeof failure.text - 1 ? text.size() : sizeof failure.text - 1;
    std::memcpy(failure.text, text.data(), n);
    return failure;
}

tagHTTPDOWNLOAD_FAILURE OpenFailure() {
    tagHTTPDOWNLOAD_FAILURE failure{};
    failure.reason = NORB_DOWNLOAD_HTTP;
    GetHttpLastError(&failure.curlCode, &failure.httpStatus, failure.text, sizeof failure.text);
    return failure;
}

}  // namespace norb::detail
