// The per-thread last-error record, written once for every backend.
#include "platform/last_error.h"

#include <string.h>

#include <utility>

#include "platform/text_convert.h"

namespace norb::detail {

namespace {

// Failures funnel into the two-argument RecordFailure, which overwrites the calling thread's whole
// record, so nothing of an earlier failure survives. The overloads with a path first bring narrow
// or wide names to one narrow text, and the system ones add the error number last. Each thread has
// its own record, so no lock is taken.
thread_local LastError tLastError;

std::string FailureText(const char* operation, const std::string& path, const std::string& reason) {
    std::string text = operation;
    if (!path.empty()) text.append(" ").append(path);
    return text.append(": ").append(reason);
}

bool RecordSystemFailureText(int32_t number, const char* operation, const std::string& path) {
    if (number == 0) return RecordFailure(NORB_ERROR_INCOMPLETE, FailureText(operation, path, "stopped short"));
    RecordFailure(NORB_ERROR_SYSTEM, FailureText(operation, path, SystemErrorMessage(number)));
    // Must follow RecordFailure, which resets systemError to 0.
    tLastError.systemError = number;
    return false;
}

std::string PathText(const char* path) { return path ? std::string(path) : std::string(); }
std::string PathText(const wchar16* path) { return path ? WideToNarrow(path) : std::string(); }

}  // namespace

// The reference is to the live record: the thread's next clear or failure changes what it shows.
const LastError& ThreadLastError() { return tLastError; }

void ClearLastError() { RecordFailure(NORB_ERROR_NONE, std::string()); }

bool RecordFailure(int32_t code, std::string text) {
    tLastError.code = code;
    tLastError.systemError = 0;
    tLastError.text = std::move(text);
    return false;
}

bool RecordFailure(int32_t code, const char* operation, const char* path, const char* reason) {
    return RecordFailure(code, FailureText(operation, PathText(path), reason));
}

bool RecordFailure(int32_t code, const char* operation, const wchar16* path, const char* reason) {
    return RecordFailure(code, FailureText(operation, PathText(path), reason));
}

bool RecordSystemFailure(const char* operation, const char* path) {
    // The number is read as an argument, before the path is converted and text allocated, since
    // either may change the system's record.
    return RecordSystemFailure(LastSystemErrorNumber(), operation, path);
}

bool RecordSystemFailure(const char* operation, const wchar16* path) {
    return RecordSystemFailure(LastSystemErrorNumber(), operation, path);
}

bool RecordSystemFailure(int32_t number, const char* operation, const char* path) {
    return RecordSystemFailureText(number, operation, PathText(path));
}

bool RecordSystemFailure(int32_t number, const char* operation, const wchar16* path) {
    return RecordSystemFailureText(number, operation, PathText(path));
}

void CopyCutText(const std::string& text, char* out, uint32_t size) {
    // A size of 0 would make size - 1 wrap to a huge count.
    if (!out || size == 0) return;
    // With size 4, "abcdef" gives n = 3 and "abc" plus the terminator; the cut counts bytes and
    // may split a multibyte character.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace norb::detail
