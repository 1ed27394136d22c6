// Direct log output on Windows: the debugger channel, and stdout byte for byte.
#include "platform/debug_channel.h"

#include <norb/types.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace norb::detail {

void DebuggerWrite(const char* text) { OutputDebugStringA(text); }

void StdoutWrite(const char* text, size_t length) {
    // Lines carry their own "\r\n"; a text-mode stdout would turn it into "\r\r\n".
    // The mode is switched for the write alone, one line at a time.
    static SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&lock);
    fflush(stdout);
    const int fd = _fileno(stdout);
    const int previous = fd >= 0 ? _setmode(fd, _O_BINARY) : -1;
    fwrite(text, 1, length, stdout);
    fflush(stdout);
    if (previous != -1) _setmode(fd, previous);
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace norb::detail
