#include "net/client_output.h"

namespace norb::detail {

namespace {
// The most one send offers the socket. The socket does not block and takes what fits,
// so a large offer costs nothing; small ones cost a call, and a wake-up of the peer,
// for every piece of a large answer.
constexpr size_t kSendPiece = 4u << 20;
}  // namespace

bool ClientOutput::SendPiece(SocketHandle s, const OutgoingPackage& package, size_t* done) {
    long n = package.SendFrom(s, *done, kSendPiece);
    if (n > 0) {
        *done += static_cast<size_t>(n);
        return true;
    }
    if (n < 0 && !SocketErrorIsWouldBlock(SocketLastError())) mFailed = true;
    return false;
}

void ClientOutput::Send(SocketHandle s, const OutgoingPackage& package) {
    size_t done = 0;
    if (mPieces.empty()) {
        while (done < package.Total() && SendPiece(s, package, &done)) {
        }
    }
    if (mFailed || done == package.Total()) return;
    Piece rest{std::unique_ptr<uint8_t[]>(new uint8_t[package.Total() - done]), package.Total() - done};
    package.CopyFrom(done, rest.bytes.get());
    mPending += rest.size;
    mPieces.push_back(std::move(rest));
}

bool ClientOutput::Flush(SocketHandle s) {
    while (!mFailed && !mPieces.empty()) {
        const Piece& front = mPieces.front();
        const OutgoingPackage bytes{nullptr, 0, front.bytes.get(), front.size};
        const size_t before = mFrontSent;
        if (!SendPiece(s, bytes, &mFrontSent)) break;
        mPending -= mFrontSent - before;
        if (mFrontSent == front.size) {
            mPieces.pop_front();
            mFrontSent = 0;
        }
    }
    return !mFailed;
}

}  // namespace norb::detail
