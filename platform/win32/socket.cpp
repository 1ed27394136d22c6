// Winsock 2 on Windows. Sockets are made without inheritance, as POSIX makes them
// close-on-exec.
#include "platform/socket.h"

#include "platform/socket_os.h"

#include <ws2bth.h>

#include "platform/win32/error_text.h"

namespace norb::detail {

using namespace socket_os;

SocketHandle SocketOpen(SocketKind kind) {
    if (!Start()) {
        SocketSetLastError(WSANOTINITIALISED);
        return kInvalidSocket;
    }
    int family = AF_INET, type = SOCK_STREAM, protocol = IPPROTO_TCP;
    switch (kind) {
    case SocketKind::Tcp4: break;
    case SocketKind::Udp4:
        type = SOCK_DGRAM;
        protocol = IPPROTO_UDP;
        break;
    case SocketKind::Tcp6: family = AF_INET6; break;
    case SocketKind::Udp6:
        family = AF_INET6;
        type = SOCK_DGRAM;
        protocol = IPPROTO_UDP;
        break;
    default:
        family = AF_BTH;
        protocol = BTHPROTO_RFCOMM;
        break;
    }
    SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return Fail(kInvalidSocket);
    return static_cast<SocketHandle>(s);
}

void SocketShutdownBoth(SocketHandle s) { shutdown(N(s), SD_BOTH); }

std::string SocketErrorText(int error) { return SystemErrorText(error); }

bool SocketErrorIsWouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

void SocketSetLastFailure(SocketFailure failure) {
    switch (failure) {
    case SocketFailure::TimedOut: SocketSetLastError(WSAETIMEDOUT); break;
    case SocketFailure::Cancelled: SocketSetLastError(WSAECANCELLED); break;
    case SocketFailure::HostNotFound: SocketSetLastError(WSAHOST_NOT_FOUND); break;
    }
}

bool SocketSetNonBlocking(SocketHandle s, bool nonBlocking) {
    u_long on = nonBlocking ? 1 : 0;
    return ioctlsocket(N(s), FIONBIO, &on) == 0 ? true : Fail(false);
}

bool SocketSetSendTimeout(SocketHandle s, uint32_t ms) {
    DWORD v = ms;
    return setsockopt(N(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&v), sizeof v) == 0 ? true
                                                                                                       : Fail(false);
}

// Left to the system: the counterpart (SIO_TCP_SET_ACK_FREQUENCY) is not in Wine, where
// the Windows build is tested, and would be a server round trip per receive there.
void SocketAckAtOnce(SocketHandle) {}

void SocketWakeAfter(SocketHandle, uint32_t) {}

bool SocketBytesWaiting(SocketHandle s, uint32_t* count) {
    u_long n = 0;
    if (ioctlsocket(N(s), FIONREAD, &n) != 0) return Fail(false);
    *count = static_cast<uint32_t>(n);
    return true;
}

int SocketWaitWritable(SocketHandle s, int timeoutUs) {
    // Windows reports a failed connect in the exception set, not as writable.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(N(s), &writable);
    FD_SET(N(s), &failed);
    timeval tv{timeoutUs / 1000000, timeoutUs % 1000000};
    int n = select(0, nullptr, &writable, &failed, &tv);
    if (n == SOCKET_ERROR) return Fail(-1);
    return n > 0 ? 1 : 0;
}

SocketHandle SocketAccept(SocketHandle listening) {
    sockaddr_storage from{};
    int len = sizeof from;
    SOCKET s = accept(N(listening), reinterpret_cast<sockaddr*>(&from), &len);
    if (s == INVALID_SOCKET) return Fail(kInvalidSocket);
    // An accepted socket takes over the listening socket's settings; non-blocking
    // mode is not among those the callers want.
    u_long off = 0;
    ioctlsocket(s, FIONBIO, &off);
    return static_cast<SocketHandle>(s);
}

SocketWaker::SocketWaker() {
    // WSAPoll watches sockets only: a loopback datagram socket that sends to itself.
    SocketHandle s = SocketOpen(SocketKind::Udp4);
    if (s == kInvalidSocket) return;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof at;
    u_long on = 1;
    if (bind(N(s), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        getsockname(N(s), reinterpret_cast<sockaddr*>(&at), &len) != 0 ||
        connect(N(s), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ioctlsocket(N(s), FIONBIO, &on) != 0) {
        SocketClose(s);
        return;
    }
    mRead = mWrite = s;
}

SocketWaker::~SocketWaker() { SocketClose(mRead); }

void SocketWaker::Wake() {
    const char one = 1;
    // A full buffer is already a pending wake-up.
    if (mWrite != kInvalidSocket) send(N(mWrite), &one, 1, 0);
}

void SocketWaker::Drain() {
    char scratch[64];
    while (mRead != kInvalidSocket && recv(N(mRead), scratch, sizeof scratch, 0) > 0) {
    }
}

}  // namespace norb::detail
