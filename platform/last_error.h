// The calling thread's last error, as Windows keeps GetLastError: every checked function
// of norb clears it when it starts and records here why it failed. The record lives in
// the lowest layer so that every subsystem speaks the same one.
#pragma once

#include <norb/last_error.h>
#include <norb/types.h>

#include <stdint.h>

#include <string>

namespace norb::detail {

struct LastError {
    int32_t code = NORB_ERROR_NONE;
    int32_t systemError = 0;  // errno on POSIX, GetLastError on Windows; 0 when none counted
    std::string text;
};

// The record of the calling thread.
const LastError& ThreadLastError();
void ClearLastError();

// Each Record... returns false, so that a checked function can end with
// `return RecordFailure(...)`. Texts read "<operation> <path>: <reason>" (no path when
// it is null).
bool RecordFailure(int32_t code, std::string text);
bool RecordFailure(int32_t code, const char* operation, const char* path, const char* reason);
bool RecordFailure(int32_t code, const char* operation, const wchar16* path, const char* reason);
// Records the system error of the call that just failed on this thread as
// NORB_ERROR_SYSTEM with the system's text as the reason; it reads the error before it
// does anything else, so call it right after the failure. A call that failed without
// setting one (after ClearSystemError) is recorded as NORB_ERROR_INCOMPLETE, "stopped
// short".
bool RecordSystemFailure(const char* operation, const char* path);
bool RecordSystemFailure(const char* operation, const wchar16* path);
// The same for a system error number read earlier (LastSystemErrorNumber), where a
// check after the failure may change the system's record.
bool RecordSystemFailure(int32_t number, const char* operation, const char* path);
bool RecordSystemFailure(int32_t number, const char* operation, const wchar16* path);

// The system's error number of this thread's last failed call, its text, and a reset of
// it to 0 before calls that may fail without setting one (a short read at a file's end).
int32_t LastSystemErrorNumber();
std::string SystemErrorMessage(int32_t number);
void ClearSystemError();

// text cut to size - 1 bytes and zero-terminated into out (nothing when out is null or
// size is 0), as the exported last-error readers give it.
void CopyCutText(const std::string& text, char* out, uint32_t size);

}  // namespace norb::detail
