// Why the calling thread's last checked call failed. Functions that the original
// interface declares void, or whose result cannot tell a failure from a value, have
// checked forms (mostly with a Checked suffix, declared next to them): each returns 1 when
// it worked and 0 when not, clears this record when it starts and sets it on failure, as
// Windows' GetLastError is kept: per thread, so two threads never see each other's error.
// As on Windows, other calls may leave a record too (the original forms call the checked
// ones; the HTTP open, GET and POST calls record their failures): read it after a checked
// call that returned 0.
#pragma once

#include <norb/types.h>

// What kind of failure the record holds.
enum : int32_t {
    NORB_ERROR_NONE = 0,              // no failure recorded
    NORB_ERROR_SYSTEM = 1,            // a system call failed: its error number and text tell why
    NORB_ERROR_INVALID_ARGUMENT = 2,  // a null pointer, a type code or count out of range
    NORB_ERROR_NOT_FOUND = 3,         // the key (or entry) asked for is not there
    NORB_ERROR_BAD_NUMBER = 4,        // text that is not a number of the element type asked for
    NORB_ERROR_OUT_OF_RANGE = 5,      // a number that its element type cannot hold
    NORB_ERROR_INCOMPLETE = 6,        // work stopped short with no system error to tell why (a
                                      // path too long to make, more values than room)
    NORB_ERROR_HTTP = 7,              // an HTTP open, GET or POST failed: GetHttpLastError has
                                      // libcurl's code and the response code, the text is the same
    NORB_ERROR_TLS = 8,               // a TLS handshake, a certificate check or an access-token proof
                                      // failed: the text says which and why
};

extern "C" {
// The calling thread's record: the NORB_ERROR_... code, the system's error number where a
// system call failed (errno on POSIX, GetLastError on Windows; 0 otherwise) and a short text
// that names the operation and the path or piece, e.g. "create folder /srv/f/sub: Not a
// directory". The text is cut to textSize - 1 bytes and zero-terminated. Returns 1 when the
// record holds a failure; 0, with codes 0 and an empty text, after a checked call that
// worked, after ClearNorbLastError or before any checked call. Every pointer may be null.
NORB_API int32_t GetNorbLastError(int32_t* pCode, int32_t* pSystemError, char* pText, uint32_t textSize);
// Empties the calling thread's record.
NORB_API void ClearNorbLastError(void);
}
