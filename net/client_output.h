// Bytes waiting to go to one client of a server, sent without blocking as the
// client's socket takes them, oldest first.
#pragma once

#include "net/package_frame.h"
#include "platform/socket.h"

#include <list>
#include <memory>

namespace norb::detail {

class ClientOutput {
public:
    // Sends what the socket takes now straight from the caller's bytes, when nothing
    // older waits, and keeps a copy of only the rest.
    void Send(SocketHandle s, const OutgoingPackage& package);
    // Sends what the socket takes now of what waits; false once a send failed for
    // another reason than a full socket (the error in SocketLastError).
    bool Flush(SocketHandle s);
    bool Empty() const { return mPieces.empty(); }
    uint64_t Pending() const { return mPending; }

private:
    struct Piece {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size;
    };
    // One send of at most this many bytes; false on a failure other than a full socket.
    bool SendPiece(SocketHandle s, const OutgoingPackage& package, size_t* done);

    std::list<Piece> mPieces;  // a list takes no memory while empty
    size_t mFrontSent = 0;     // bytes of the oldest piece already sent
    uint64_t mPending = 0;
    bool mFailed = false;
};

}  // namespace norb::detail
