// Bytes of an open file sent on a socket without passing through the caller's memory
// where the system can (sendfile on Linux).
#pragma once

#include "platform/socket.h"

#include <stdio.h>

namespace norb::detail {

// Sends up to count bytes of the file from offset on (the stream's position is left
// alone or lost, never used). Bytes sent, 0 at the end of the file, -1 on a failure
// (the error in SocketLastError). Never raises SIGPIPE.
long SocketSendFileRange(SocketHandle s, FILE* file, uint64_t offset, size_t count);

}  // namespace norb::detail
