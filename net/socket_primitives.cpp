// Package framing and raw transfers over one socket; receives never block.
#include <norb/net.h>

#include "net/package_body.h"
#include "net/package_frame.h"
#include "net/timed_connect.h"
#include "platform/file_send.h"
#include "platform/socket.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <vector>

using namespace norb::detail;

namespace {

// Frames packages and moves bytes over a socket whose handle the caller supplies. A send builds a
// header, passes head and body together to SendWhole and loops over bounded pieces until all is
// gone or the send fails. A receive takes only what already waits and keeps its progress in the
// caller's package record, so the same record must come back call after call until it is complete.
// Raw, datagram, connect and address helpers stand beside this and add no package header. The
// match code and the length limit are the state shared process-wide.
std::atomic<uint32_t> gMatchCode{0};
std::atomic<uint32_t> gMaxPackageLength{64u * 1024 * 1024};

// Bounds a single send call; it is also the size of the zero block that pads a short file.
constexpr size_t kSendPiece = 65536;
constexpr uint32_t kSendTimeoutMs = 60000;

// Narrows the handle for the %d of log lines only; socket calls get the full 64-bit value.
int SocketId(uint64_t sock) { return static_cast<int>(sock); }

// When nothing is waiting: 1 unless a zero-time poll reports error or hang-up (logged,
// 0). *readable, if asked, tells whether there is still something to read, as there
// is after an empty datagram.
int32_t CheckIdleSocket(uint64_t sock, const char* closedMessage, bool* readable = nullptr) {
    PollEntry e{sock, kPollIn, 0};
    const bool polled = SocketPoll(&e, 1, 0) > 0;
    if (readable) *readable = polled && (e.revents & kPollIn);
    // Readable without error or hang-up is still 1: bytes may have arrived after the caller
    // counted none.
    if (!polled || !(e.revents & (kPollErr | kPollHup))) return 1;
    DbgOutputA(2, closedMessage, SocketId(sock));
    return 0;
}

// Room for the largest datagram.
constexpr uint32_t kLargestDatagram = 65536;

void LogSendFailure() { DbgOutputA(2, "SendTCPPacket failed, error(%d) ----\r\n", SocketLastError()); }

// After a send that moved nothing: true, once the socket has room or a moment passed, when
// it only was full and the send's time (from start) is not up. A client's socket does not
// block (its receive thread polls it), so a package larger than its buffer fills it.
bool WaitForRoom(uint64_t sock, long n, uint32_t start) {
    // The error must be read before another socket call can replace it. A send that returned 0 is
    // never retried, and the time runs from the start of the whole send, so progress does not
    // extend it.
    if (n >= 0 || !SocketErrorIsWouldBlock(SocketLastError()) || MS_GetTime() - start >= kSendTimeoutMs) return false;
    SocketWaitWritable(sock, 100000);
    // True even if the wait ran out with the socket still full: the caller tries again and comes
    // back here, where the time limit ends the loop.
    return true;
}

// Little-endian on the wire whatever the host; every platform norb builds for is little-endian.
static_assert(sizeof(tagSOCKETPACKAGEHEADER) == 20, "");

}  // namespace

namespace norb::detail {

// The length covers the body alone, not these 20 bytes. The match code is read here, so a changed
// code applies from the next header built.
tagSOCKETPACKAGEHEADER PackageHeader(int64_t target, uint32_t length) {
    return tagSOCKETPACKAGEHEADER{SOCKET_PACKAGE_TAG, GetSocketMatchCode(), target, length};
}

// Sends one piece starting `done` bytes into head and body taken as one run. With a head of 20, a
// body of 100000 and a piece of 65536, the first call offers 20 + 65516 bytes; if all go, the next
// starts at body offset 65516 and offers the last 34484.
long OutgoingPackage::SendFrom(SocketHandle s, size_t done, size_t piece) const {
    if (done >= headLength) {
        const size_t rest = bodyLength - (done - headLength);
        return SocketSend(s, body + (done - headLength), rest < piece ? rest : piece);
    }
    const size_t headRest = headLength - done;
    // One buffer is enough when there is no body or when the rest of the head fills the piece by
    // itself; past this line headRest is below piece, so bodyPiece is at least 1.
    if (bodyLength == 0 || headRest >= piece) return SocketSend(s, head + done, headRest < piece ? headRest : piece);
    const size_t bodyPiece = piece - headRest;
    return SocketSendTwo(s, head + done, headRest, body, bodyLength < bodyPiece ? bodyLength : bodyPiece);
}

// Copies whatever SendFrom has not sent yet, so `out` needs room for headLength + bodyLength -
// done bytes. With a head of 20, a body of 10 and done at 5, that is 15 bytes of head and then 10
// of body.
void OutgoingPackage::CopyFrom(size_t done, uint8_t* out) const {
    if (done < headLength) {
        memcpy(out, head + done, headLength - done);
        out += headLength - done;
        // Moves the position to the start of the body, so the line below works the same whether or
        // not part of the head was left.
        done = headLength;
    }
    if (bodyLength > done - headLength) memcpy(out, body + (done - headLength), bodyLength - (done - headLength));
}

// False can leave part of the package already sent. The receiver counts whatever comes next as the
// rest of it, so the stream has lost its framing by then.
bool SendWhole(uint64_t sock, const OutgoingPackage& package) {
    const uint32_t start = MS_GetTime();
    for (size_t sent = 0; sent < package.Total();) {
        long n = package.SendFrom(sock, sent, kSendPiece);
        if (n <= 0) {
            // `sent` stays as it was, so the next round offers the same bytes again.
            if (WaitForRoom(sock, n, start)) continue;
            LogSendFailure();
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Sends header and head first, then `count` bytes from the file at `offset`. The header has
// announced headLength + count before the file is read, so exactly that many bytes must follow
// unless the send fails.
FilePackageSent SendTCPPacketWithFile(SocketHandle s, int64_t target, const void* head, uint32_t headLength, FILE* file,
                                      uint64_t offset, uint32_t count) {
    const tagSOCKETPACKAGEHEADER header = PackageHeader(target, headLength + count);
    SocketSetSendTimeout(s, kSendTimeoutMs);
    if (!SendWhole(s, OutgoingPackage{reinterpret_cast<const uint8_t*>(&header), sizeof header,
                                      static_cast<const uint8_t*>(head), headLength})) {
        return FilePackageSent::Failed;
    }
    // A file that ends early still fills the length announced, so that the stream stays framed.
    static const uint8_t kZeros[kSendPiece] = {};
    bool ended = false;
    // The file part gets a time limit of its own; SendWhole has already used one for the head.
    const uint32_t start = MS_GetTime();
    for (size_t sent = 0; sent < count;) {
        const size_t rest = count - sent;
        long n = ended ? SocketSend(s, kZeros, rest < kSendPiece ? rest : kSendPiece)
                       : SocketSendFileRange(s, file, offset + sent, rest);
        // The first 0 from the file means its end, not a failure, and turns the rest into zeros.
        // With a count of 1000 and a file that yields 600 bytes, 400 zeros follow and the result
        // is FileEndedEarly.
        if (n == 0 && !ended) {
            ended = true;
            continue;
        }
        // Once padding has begun, a 0 comes from SocketSend and does fail, as WaitForRoom accepts
        // only negative results.
        if (n <= 0) {
            if (WaitForRoom(s, n, start)) continue;
            LogSendFailure();
            return FilePackageSent::Failed;
        }
        sent += static_cast<size_t>(n);
    }
    return ended ? FilePackageSent::FileEndedEarly : FilePackageSent::All;
}

void ReleasePackage(tagSOCKETPACKAGE& package) {
    // The body goes back before the memset wipes its pointer. The zeroed record is then ready for
    // the next header. Only bodies taken with TakeBody belong here, not those of RecvTCPPacket.
    GiveBackBody(package.body);
    memset(&package, 0, sizeof package);
}

}  // namespace norb::detail

extern "C" {

// Relaxed order is enough: the value stands alone and no other data is published through it. A
// code of 0 switches the receiver's comparison off.
void SetSocketMatchCode(uint32_t code) { gMatchCode.store(code, std::memory_order_relaxed); }
uint32_t GetSocketMatchCode(void) { return gMatchCode.load(std::memory_order_relaxed); }
// Applies to receiving only, at the moment a header is complete; a body already allocated is not
// measured again.
void SetSocketMaxPackageLength(uint32_t length) { gMaxPackageLength.store(length, std::memory_order_relaxed); }
uint32_t GetSocketMaxPackageLength(void) { return gMaxPackageLength.load(std::memory_order_relaxed); }

int32_t SendTCPPacket(uint64_t sock, int64_t target, const void* pData, int32_t length) {
    // Also keeps the casts to unsigned below from turning a negative length into a huge one.
    if (!pData || length <= 0) return 0;
    const tagSOCKETPACKAGEHEADER header = PackageHeader(target, static_cast<uint32_t>(length));
    SocketSetSendTimeout(sock, kSendTimeoutMs);
    return SendWhole(sock, OutgoingPackage{reinterpret_cast<const uint8_t*>(&header), sizeof header,
                                           static_cast<const uint8_t*>(pData), static_cast<size_t>(length)})
               ? 1
               : 0;
}

}  // extern "C"

namespace {

// The bytes FIONREAD counts as waiting when a receive starts; reads take no more, so
// that a blocking socket never blocks.
class SocketBytes : public PackageBytes {
public:
    // Counted once per object, so each receive call builds a new one to see bytes that came since.
    explicit SocketBytes(uint64_t sock) : mSock(sock) { SocketBytesWaiting(sock, &mWaiting); }
    // Returns the bytes read, 0 when the counted bytes are used up, or -1 on failure. A receive
    // that yields 0 although bytes were counted is a failure too, so 0 keeps its one meaning for
    // the caller.
    long Read(uint8_t* out, uint32_t length) override {
        if (mWaiting == 0) return 0;
        long n = SocketRecv(mSock, out, length < mWaiting ? length : mWaiting);
        if (n <= 0) {
            DbgOutputA(2, "RecvTCPPacket: nRecvBytes = %d, error=%d\r\n", static_cast<int>(n), SocketLastError());
            return -1;
        }
        // Header and body share the one count: with 50 bytes waiting, a header of 20 leaves 30 for
        // the body.
        mWaiting -= static_cast<uint32_t>(n);
        return n;
    }
    int32_t Idle() override { return CheckIdleSocket(mSock, "RecvTCPPacket socket closed, nSocketFD = %d\r\n"); }

private:
    uint64_t mSock;
    uint32_t mWaiting = 0;
};

// RecvTCPPacket, with the body from the kept ones when `kept` is set (ReleasePackage
// gives it back) and from new[] otherwise, as callers of RecvTCPPacket release it.
int32_t ReceivePackageInto(PackageBytes& bytes, int32_t bCheckMatchCode, tagSOCKETPACKAGE* p, bool kept) {
    if (!p) return 0;
    const uint32_t headerSize = sizeof(tagSOCKETPACKAGEHEADER);
    bool gotAny = false;
    // Each call makes at most one header read and one body read, and p carries the position
    // between calls. For a body of 100 with 50 bytes waiting, the first call takes the header and
    // 30 bytes and returns 1 with complete at 0; a later call with 70 waiting finishes it. A
    // return of 0 means the connection should be given up.
    if (p->headerBytes < headerSize) {
        long n = bytes.Read(reinterpret_cast<uint8_t*>(&p->header) + p->headerBytes, headerSize - p->headerBytes);
        if (n < 0) return 0;
        // Nothing was read, so Idle tells a quiet connection (1) from one that is gone (0).
        if (n == 0) return bytes.Idle();
        gotAny = true;
        p->headerBytes += static_cast<uint32_t>(n);
        // A header cut short is no error: the next call goes on at headerBytes.
        if (p->headerBytes < headerSize) return 1;

        // Reached once per package, when its header becomes whole; later calls skip the block and
        // only add to the body.
        p->bodyBytes = 0;
        if (p->header.tag != SOCKET_PACKAGE_TAG) {
            DbgOutputA(2, "RecvOnePackage: tag not match, expect:0x%08x, actual is 0x%08x\r\n", SOCKET_PACKAGE_TAG,
                       p->header.tag);
            return 0;
        }
        uint32_t code = GetSocketMatchCode();
        if (bCheckMatchCode && code != 0 && p->header.matchCode != code) {
            DbgOutputA(2, "RecvOnePackage: code not match, expect:%lu, actual is %lu\r\n",
                       static_cast<unsigned long>(code), static_cast<unsigned long>(p->header.matchCode));
            return 0;
        }
        // A package without a body is complete at once. Going on would ask for a zero-byte read,
        // whose result of 0 reads as an idle socket.
        if (p->header.length == 0) {
            p->complete = 1;
            return 1;
        }
        // A peer may announce any length: refuse what is above the limit before allocating.
        uint32_t maximum = GetSocketMaxPackageLength();
        // A length equal to the maximum still passes.
        if (p->header.length > maximum) {
            DbgOutputA(2, "RecvOnePackage: length %lu above the maximum %lu\r\n",
                       static_cast<unsigned long>(p->header.length), static_cast<unsigned long>(maximum));
            return 0;
        }
        // Releases a body still held by the record before taking a new one. The record must
        // therefore start zeroed, and must stay with one kind of receive, since the two release
        // bodies differently.
        if (kept) {
            GiveBackBody(p->body);
            p->body = TakeBody(p->header.length);
        } else {
            delete[] p->body;
            // With nothrow, running out of memory becomes a logged 0 instead of an exception.
            p->body = new (std::nothrow) uint8_t[p->header.length];
        }
        if (!p->body) {
            DbgOutputA(2, "RecvOnePackage: cannot allocate %lu bytes\r\n",
                       static_cast<unsigned long>(p->header.length));
            return 0;
        }
    }
    // A record that is already complete is left alone and reported as 1 again, until the caller
    // releases or resets it.
    if (!p->complete) {
        long n = bytes.Read(p->body + p->bodyBytes, p->header.length - p->bodyBytes);
        if (n < 0) return 0;
        // If this call brought the header, it made progress and needs no check of the connection;
        // the body is simply still to come.
        if (n == 0) return gotAny ? 1 : bytes.Idle();
        p->bodyBytes += static_cast<uint32_t>(n);
        if (p->bodyBytes == p->header.length) p->complete = 1;
    }
    return 1;
}

}  // namespace

namespace norb::detail {
// The body comes from TakeBody, so release the record with ReleasePackage, or hand the body to an
// owner that calls GiveBackBody and clear the pointer first.
int32_t ReceivePackage(uint64_t sock, int32_t checkMatchCode, tagSOCKETPACKAGE& package) {
    SocketBytes bytes(sock);
    return ReceivePackageInto(bytes, checkMatchCode, &package, true);
}
int32_t ReceivePackage(PackageBytes& bytes, int32_t checkMatchCode, tagSOCKETPACKAGE& package) {
    return ReceivePackageInto(bytes, checkMatchCode, &package, true);
}
}  // namespace norb::detail

extern "C" {

int32_t RecvTCPPacket(uint64_t sock, int32_t bCheckMatchCode, tagSOCKETPACKAGE* p) {
    SocketBytes bytes(sock);
    return ReceivePackageInto(bytes, bCheckMatchCode, p, false);
}

// Sends the bytes as they are, without a header. The time limit is checked before each piece, so
// it also ends a send that is still progressing, whereas SendWhole checks it only when the socket
// is full.
int32_t SendTCPRaw(uint64_t sock, const uint8_t* pData, int32_t length) {
    if (!pData || length <= 0) return 0;
    SocketSetSendTimeout(sock, kSendTimeoutMs);
    const uint32_t start = MS_GetTime();
    const size_t total = static_cast<size_t>(length);
    size_t sent = 0;
    while (sent < total && MS_GetTime() - start < kSendTimeoutMs) {
        size_t piece = total - sent < kSendPiece ? total - sent : kSendPiece;
        long n = SocketSend(sock, pData + sent, piece);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // Kept in a variable because it is needed twice, for the test and for the log.
        int error = SocketLastError();
        if (n < 0 && SocketErrorIsWouldBlock(error)) {
            // At most the millisecond a full socket is given, less once it has room again.
            SocketWaitWritable(sock, 1000);
            continue;
        }
        DbgOutputA(2, "send failed, error(%d):%s ----\r\n", error, SocketErrorText(error).c_str());
        break;
    }
    return sent == total ? 1 : 0;
}

// A result of 1 with *ppData null means open but quiet; with data, the caller owns the new[]
// array. 0 means hang-up, error or invalid arguments.
int32_t RecvTCPRaw(uint64_t sock, uint8_t** ppData, int32_t* pLength) {
    if (!ppData || !pLength) return 0;
    *ppData = nullptr;
    *pLength = 0;
    uint32_t waiting = 0;
    SocketBytesWaiting(sock, &waiting);
    if (waiting == 0) return CheckIdleSocket(sock, "RecvTCPRaw socket closed, nSocketFD = %d\r\n");
    uint8_t* data = new uint8_t[waiting];
    long n = SocketRecv(sock, data, waiting);
    // Anything but the full counted amount fails the call, and a part that was read is discarded
    // with the buffer.
    if (n != static_cast<long>(waiting)) {
        DbgOutputA(2, "RecvTCPRaw recv invalid, socket=%d, expect:%d, actual:%d, error=%d\r\n", SocketId(sock),
                   static_cast<int>(waiting), static_cast<int>(n), SocketLastError());
        delete[] data;
        return 0;
    }
    *ppData = data;
    *pLength = static_cast<int32_t>(waiting);
    return 1;
}

int32_t RecvUDPRaw(uint64_t sock, struct sockaddr* pFrom, int32_t fromSize, uint8_t** ppData, int32_t* pLength) {
    if (!ppData || !pLength) return 0;
    *ppData = nullptr;
    *pLength = 0;
    uint32_t waiting = 0;
    SocketBytesWaiting(sock, &waiting);
    if (waiting == 0) {
        // An empty datagram counts as nothing waiting yet stays at the head of the
        // queue, where it would hide every datagram behind it: it is read like any other.
        bool readable = false;
        const int32_t open = CheckIdleSocket(sock, "RecvUDPRaw socket closed, nSocketFD = %d\r\n", &readable);
        // Not readable means the queue really is empty, so the state of the socket is the answer.
        // Otherwise a datagram waits whose size the count did not show, hence the largest buffer.
        if (!open || !readable) return open;
        waiting = kLargestDatagram;
    }
    uint8_t* data = new uint8_t[waiting];
    long n = SocketRecvFrom(sock, data, waiting, pFrom, fromSize);
    if (n <= 0) {
        DbgOutputA(2, "RecvUDPRaw recv invalid, socket=%d, expect:%d, actual:%d, error=%d\r\n", SocketId(sock),
                   static_cast<int>(waiting), static_cast<int>(n), SocketLastError());
        delete[] data;
        return 0;
    }
    *ppData = data;
    *pLength = static_cast<int32_t>(n);
    return 1;
}

}  // extern "C"

namespace {
// Datagrams to one address in 64 KiB pieces; false at the first failing piece, which is logged.
bool SendDatagramPieces(uint64_t sock, const SocketAddress& to, const void* pData, int32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(pData);
    const size_t total = static_cast<size_t>(length);
    size_t sent = 0;
    while (sent < total) {
        size_t piece = total - sent < kSendPiece ? total - sent : kSendPiece;
        long n = SocketSendTo(sock, to, bytes + sent, piece);
        if (n <= 0) {
            DbgOutputA(2, "send failed, error(%d) ----\r\n", SocketLastError());
            // Pieces before this one have already gone out and are not taken back.
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// All ones is the IPv4 limited broadcast address, so no subnet has to be known.
SocketAddress BroadcastAddress(uint16_t port) { return Ipv4SocketAddress(0xffffffffu, port); }

// The peer's address and port, of IPv4 only or of either family; a failure is logged.
bool PeerName(uint64_t sock, bool anyFamily, std::string* address, uint16_t* port) {
    if (anyFamily ? SocketPeerName(sock, address, port) : SocketPeerName4(sock, address, port)) return true;
    DbgOutputA(4, "getpeername of socket %d error:%d\r\n", SocketId(sock), SocketLastError());
    return false;
}
}  // namespace

extern "C" {

// Unlike BoradcastRaw, this does not enable broadcasting, so the socket needs that option set
// beforehand.
int32_t SendUDPRaw(uint64_t sock, uint16_t port, const void* pData, int32_t length) {
    if (!pData || length <= 0) return 0;
    SocketSetSendTimeout(sock, kSendTimeoutMs);
    return SendDatagramPieces(sock, BroadcastAddress(port), pData, length) ? 1 : 0;
}

int32_t SendUDPRawTo(uint64_t sock, const char* address, uint16_t port, const void* pData, int32_t length) {
    if (!pData || length <= 0) return 0;
    SocketAddress to;
    if (!ParseSocketAddress(address, port, &to)) {
        // A null pointer must not reach %s.
        DbgOutputA(2, "SendUDPRawTo: invalid address %s\r\n", address ? address : "(null)");
        return 0;
    }
    SocketSetSendTimeout(sock, kSendTimeoutMs);
    return SendDatagramPieces(sock, to, pData, length) ? 1 : 0;
}

void BoradcastRaw(uint64_t sock, uint16_t port, const void* pData, int32_t length, uint64_t sendTimeoutMs) {
    // An invalid handle asks for a socket just for this call, closed again at the end. A caller's
    // own socket stays open and keeps the broadcast and timeout settings made here.
    const bool own = sock == NORB_INVALID_SOCKET;
    if (own) {
        sock = SocketOpen(SocketKind::Udp4);
        if (sock == kInvalidSocket) return;
    }
    SocketSetBroadcast(sock, true);
    // 0 leaves the socket's send timeout as it is.
    if (sendTimeoutMs != 0) SocketSetSendTimeout(sock, static_cast<uint32_t>(sendTimeoutMs));
    if (pData && length > 0) SendDatagramPieces(sock, BroadcastAddress(port), pData, length);
    if (own) SocketClose(sock);
}

int32_t AsyncConnect(uint64_t sock, const char* host, uint16_t port, uint64_t timeoutMs, const int32_t* pCancel) {
    CBaseStringA resolved;
    const char* address = host;
    // Dotted text skips the name lookup. A null host fails this test and the lookup too, and so
    // ends as HostNotFound.
    if (!IsValidSocketAddrV4(host)) {
        if (!ResolveHostname(host, resolved)) {
            SocketSetLastFailure(SocketFailure::HostNotFound);
            return 0;
        }
        // Points into `resolved`, which has to stay alive and unchanged until the text is
        // converted.
        address = resolved.GetString();
    }
    uint32_t binary = 0;
    if (!Ipv4TextToBinary(address, &binary)) {
        SocketSetLastFailure(SocketFailure::HostNotFound);
        return 0;
    }
    return TimedConnect(sock, Ipv4SocketAddress(binary, port), timeoutMs, pCancel);
}

int32_t IsSocketClosed(uint64_t sock) {
    PollEntry e{sock, kPollIn, 0};
    // A failed poll counts as not closed, so 0 says only that no error or hang-up was seen. The
    // sense is the reverse of CheckIdleSocket, where 0 means gone.
    if (SocketPoll(&e, 1, 0) <= 0) return 0;
    return (e.revents & (kPollErr | kPollHup)) ? 1 : 0;
}

uint16_t GetPeerAddrPort(uint64_t sock, char* pAddr, int32_t addrSize) {
    std::string address;
    uint16_t port = 0;
    // On failure the result is port 0 and pAddr is left untouched.
    if (!PeerName(sock, false, &address, &port)) return 0;
    if (pAddr && addrSize > 0) {
        // Cuts the text to leave room for the terminator: an address of 12 characters in a buffer
        // of 10 gives 9 characters and the zero.
        size_t n = address.size() < static_cast<size_t>(addrSize) ? address.size() : static_cast<size_t>(addrSize) - 1;
        memcpy(pAddr, address.data(), n);
        pAddr[n] = '\0';
    }
    return port;
}

uint16_t GetPeerAddressText(uint64_t sock, CBaseStringA& address) {
    std::string text;
    uint16_t port = 0;
    // Accepts IPv6 peers as well, which GetPeerAddrPort does not; on failure `address` keeps its
    // old text.
    if (!PeerName(sock, true, &text, &port)) return 0;
    address.Set(text.c_str());
    return port;
}

int32_t IsValidSocketAddrV4(const char* text) {
    if (!text) return 0;
    // Up to three dots end a part; whatever follows the third is the fourth part.
    const char* parts[4];
    size_t lengths[4];
    int count = 0;
    const char* start = text;
    const char* p = text;
    for (; *p && count < 3; ++p) {
        if (*p == '.') {
            parts[count] = start;
            lengths[count] = static_cast<size_t>(p - start);
            ++count;
            start = p + 1;
        }
    }
    size_t rest = strlen(start);
    // Text that ends in its third dot has no fourth part and is refused by the count below.
    if (rest > 0) {
        parts[count] = start;
        lengths[count] = rest;
        ++count;
    }
    if (count != 4) return 0;
    for (int i = 0; i < 4; ++i) {
        unsigned value = 0;
        for (size_t k = 0; k < lengths[i]; ++k) {
            char c = parts[i][k];
            if (c < '0' || c > '9') return 0;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so value never passes 2559 and cannot overflow however
            // long the part is: 300 goes 3, 30, 300 and stops here.
            if (value > 255) return 0;
        }
        // Only the first part may not be zero.
        if (i == 0 && value == 0) return 0;
    }
    return 1;
}

int32_t ResolveHostname(const char* host, CBaseStringA& address) {
    if (!host) return 0;
    std::vector<std::string> candidates;
    if (!ResolveIpv4(host, &candidates)) return 0;
    for (const std::string& a : candidates) {
        // Takes the first candidate that passes the same test as typed addresses; when none does,
        // `address` is unchanged and the result is 0.
        if (!IsValidSocketAddrV4(a.c_str())) continue;
        DbgOutputA(2, "resolve hostname:%s, ip:%s\r\n", host, a.c_str());
        address.Set(a.c_str());
        return 1;
    }
    return 0;
}

void CreateLengthData(CBaseBuffer& buffer, const void* pData, int32_t length) {
    // The longest int32_t text, -2147483648, needs 12 bytes with its zero.
    char text[16];
    int n = snprintf(text, sizeof text, "%d", length);
    // The n + 1 stores the terminator too, which ParseLengthData looks for. A length of 5 gives
    // the digit, the zero and 5 data bytes, 7 in all.
    buffer.SetBuffer(text, n + 1);
    if (pData && length > 0) buffer.AppendBuffer(pData, length);
}

void ParseLengthData(const void* pBuffer, int32_t length, int32_t* pZeroIndex, int32_t* pValue) {
    // Both results are set before any early return. An index of 0 can mean that no zero was found;
    // otherwise the data begin one byte after the index.
    if (pZeroIndex) *pZeroIndex = 0;
    if (pValue) *pValue = 0;
    if (!pBuffer || length <= 0) return;
    const char* bytes = static_cast<const char*>(pBuffer);
    const void* zero = memchr(bytes, 0, static_cast<size_t>(length));
    if (!zero) return;
    if (pZeroIndex) *pZeroIndex = static_cast<int32_t>(static_cast<const char*>(zero) - bytes);
    // atoi stops at the zero found above at the latest, so it does not read past `length`.
    if (pValue) *pValue = atoi(bytes);
}

}  // extern "C"
