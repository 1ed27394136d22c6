// The system's socket calls under one set of names, for the code that is the same
// on every platform, and the way a failed call records its error.
#pragma once

#if defined(_WIN32)
#include "platform/win32/socket_os.h"
#else
#include "platform/posix/socket_os.h"
#endif

#include "platform/socket.h"

namespace norb::detail::socket_os {

inline Native N(SocketHandle s) { return static_cast<Native>(s); }

// Records the system's error for the calling thread and passes the result on.
template <class T>
T Fail(T value) {
    SocketSetLastError(LastError());
    return value;
}

}  // namespace norb::detail::socket_os
