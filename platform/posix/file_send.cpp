#include "platform/file_send.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <time.h>

namespace norb::detail {

long SocketSendFileRange(SocketHandle s, FILE* file, uint64_t offset, size_t count) {
    // sendfile has no MSG_NOSIGNAL: SIGPIPE is held back for this thread while it runs,
    // and one that the call raised (also with a partial count) is taken back before it
    // is let through.
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    off_t at = static_cast<off_t>(offset);
    ssize_t n = sendfile(static_cast<int>(s), fileno(file), &at, count);
    const int error = errno;
    if (!alreadyPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec none{0, 0};
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (n < 0) {
        SocketSetLastError(error);
        return -1;
    }
    return static_cast<long>(n);
}

}  // namespace norb::detail
