#include "net/client_output.h"

#include <algorithm>

namespace norb::detail {

namespace {
constexpr size_t kSendPiece = 65536;
}

void ClientOutput::Queue(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    mPending += bytes.size();
    mPieces.push_back(std::move(bytes));
}

bool ClientOutput::Flush(SocketHandle s) {
    while (!mPieces.empty()) {
        const std::vector<uint8_t>& front = mPieces.front();
        const size_t piece = std::min(front.size() - mFrontSent, kSendPiece);
        long n = SocketSend(s, front.data() + mFrontSent, piece);
        if (n <= 0) return n == 0 || SocketErrorIsWouldBlock(SocketLastError());
        mFrontSent += static_cast<size_t>(n);
        mPending -= static_cast<uint64_t>(n);
        if (mFrontSent == front.size()) {
            mPieces.pop_front();
            mFrontSent = 0;
        }
    }
    return true;
}

}  // namespace norb::detail
