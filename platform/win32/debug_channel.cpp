// Direct log output on Windows: the debugger channel, and stdout and stderr byte for byte.
#include "platform/debug_channel.h"

#include <norb/types.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace norb::detail {

namespace {

void BinaryWrite(FILE* stream, const char* text, size_t length) {
    // Lines carry their own "\r\n"; a text-mode stream would turn it into "\r\r\n".
    // The mode is switched for the write alone, one line at a time.
    static SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&lock);
    fflush(stream);
    const int fd = _fileno(stream);
    const int previous = fd >= 0 ? _setmode(fd, _O_BINARY) : -1;
    fwrite(text, 1, length, stream);
    fflush(stream);
    if (previous != -1) _setmode(fd, previous);
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace

void DebuggerWrite(const char* text, size_t length, bool copyToStderr) {
    OutputDebugStringA(text);
    if (copyToStderr) BinaryWrite(stderr, text, length);
}

void StdoutWrite(const char* text, size_t length) { BinaryWrite(stdout, text, length); }

}  // namespace norb::detail
