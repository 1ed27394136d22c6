// BSD sockets on POSIX. A socket handle is the descriptor widened to 64 bits.
#include "platform/socket.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>

#include "platform/socket_os.h"

namespace norb::detail {

using namespace socket_os;

namespace {

// The kernel's RFCOMM ABI, declared here so that no BlueZ header is needed.
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoRfcomm = 3;

}  // namespace

SocketHandle SocketOpen(SocketKind kind) {
    int fd;
    switch (kind) {
    case SocketKind::Tcp4: fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); break;
    case SocketKind::Udp4: fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); break;
    case SocketKind::Tcp6: fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); break;
    case SocketKind::Udp6: fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0); break;
    default: fd = socket(kAfBluetooth, SOCK_STREAM | SOCK_CLOEXEC, kBtProtoRfcomm); break;
    }
    if (fd < 0) return Fail(kInvalidSocket);
    return static_cast<SocketHandle>(fd);
}

void SocketShutdownBoth(SocketHandle s) { shutdown(N(s), SHUT_RDWR); }

std::string SocketErrorText(int error) {
    char buf[256];
    // The GNU strerror_r may return a static text instead of filling buf.
    const char* text = strerror_r(error, buf, sizeof buf);
    return text ? text : "";
}

bool SocketErrorIsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

void SocketSetLastFailure(SocketFailure failure) {
    switch (failure) {
    case SocketFailure::TimedOut: SocketSetLastError(ETIMEDOUT); break;
    case SocketFailure::Cancelled: SocketSetLastError(ECANCELED); break;
    // A name that does not resolve has no errno of its own; no route to it is the nearest.
    case SocketFailure::HostNotFound: SocketSetLastError(EHOSTUNREACH); break;
    }
}

bool SocketSetNonBlocking(SocketHandle s, bool nonBlocking) {
    int flags = fcntl(N(s), F_GETFL, 0);
    if (flags < 0) return Fail(false);
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(N(s), F_SETFL, flags) == 0 ? true : Fail(false);
}

bool SocketSetSendTimeout(SocketHandle s, uint32_t ms) {
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return setsockopt(N(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? true : Fail(false);
}

void SocketAckAtOnce(SocketHandle s) {
    const int on = 1;
    setsockopt(N(s), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void SocketWakeAfter(SocketHandle s, uint32_t bytes) {
    const int at = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
    setsockopt(N(s), SOL_SOCKET, SO_RCVLOWAT, &at, sizeof at);
}

bool SocketBytesWaiting(SocketHandle s, uint32_t* count) {
    int n = 0;
    if (ioctl(N(s), FIONREAD, &n) != 0) return Fail(false);
    *count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return true;
}

int SocketWaitWritable(SocketHandle s, int timeoutUs) {
    // poll rather than select: descriptors above FD_SETSIZE are common in a busy process.
    pollfd fd{N(s), POLLOUT, 0};
    int n = poll(&fd, 1, timeoutUs / 1000);
    if (n < 0) return Fail(-1);
    return n > 0 ? 1 : 0;
}

SocketHandle SocketAccept(SocketHandle listening) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int fd;
    do {
        fd = accept4(N(listening), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(kInvalidSocket);
    return static_cast<SocketHandle>(fd);
}

SocketWaker::SocketWaker() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        mRead = static_cast<SocketHandle>(fds[0]);
        mWrite = static_cast<SocketHandle>(fds[1]);
    }
}

SocketWaker::~SocketWaker() {
    SocketClose(mRead);
    SocketClose(mWrite);
}

void SocketWaker::Wake() {
    const uint8_t one = 1;
    // A full pipe is already a pending wake-up.
    if (mWrite != kInvalidSocket) (void)!write(N(mWrite), &one, 1);
}

void SocketWaker::Drain() {
    uint8_t scratch[64];
    while (mRead != kInvalidSocket && read(N(mRead), scratch, sizeof scratch) > 0) {
    }
}

}  // namespace norb::detail
