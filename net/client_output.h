// Bytes waiting to go to one client of a server, sent without blocking as the
// client's socket takes them, oldest first.
#pragma once

#include "platform/socket.h"

#include <list>
#include <vector>

namespace norb::detail {

class ClientOutput {
public:
    void Queue(std::vector<uint8_t> bytes);
    // Sends what the socket takes now, in pieces of at most 64 KiB; false when a send
    // failed for another reason than a full socket (the error in SocketLastError).
    bool Flush(SocketHandle s);
    bool Empty() const { return mPieces.empty(); }
    uint64_t Pending() const { return mPending; }

private:
    std::list<std::vector<uint8_t>> mPieces;  // a list takes no memory while empty
    size_t mFrontSent = 0;  // bytes of the oldest piece already sent
    uint64_t mPending = 0;
};

}  // namespace norb::detail
