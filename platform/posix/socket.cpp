// BSD sockets on POSIX. A socket handle is the descriptor widened to 64 bits.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace norb::detail {

namespace {

// The kernel's RFCOMM ABI, declared here so that no BlueZ header is needed.
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoRfcomm = 3;

int Fd(SocketHandle s) { return static_cast<int>(s); }

// Each thread keeps the error of its last failed call, as WSAGetLastError does.
thread_local int tLastError = 0;

template <class T>
T Fail(T value) {
    tLastError = errno;
    return value;
}

}  // namespace

SocketHandle SocketOpen(SocketKind kind) {
    int fd;
    switch (kind) {
    case SocketKind::Tcp4: fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); break;
    case SocketKind::Udp4: fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); break;
    default: fd = socket(kAfBluetooth, SOCK_STREAM | SOCK_CLOEXEC, kBtProtoRfcomm); break;
    }
    if (fd < 0) return Fail(kInvalidSocket);
    return static_cast<SocketHandle>(fd);
}

void SocketClose(SocketHandle s) {
    if (s != kInvalidSocket) close(Fd(s));
}

void SocketShutdownBoth(SocketHandle s) { shutdown(Fd(s), SHUT_RDWR); }

int SocketLastError() { return tLastError; }

void SocketSetLastError(int error) { tLastError = error; }

std::string SocketErrorText(int error) {
    char buf[256];
    // The GNU strerror_r may return a static text instead of filling buf.
    const char* text = strerror_r(error, buf, sizeof buf);
    return text ? text : "";
}

bool SocketErrorIsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

void SocketSetLastFailure(SocketFailure failure) {
    switch (failure) {
    case SocketFailure::TimedOut: tLastError = ETIMEDOUT; break;
    case SocketFailure::Cancelled: tLastError = ECANCELED; break;
    // A name that does not resolve has no errno of its own; no route to it is the nearest.
    case SocketFailure::HostNotFound: tLastError = EHOSTUNREACH; break;
    }
}

bool SocketSetNonBlocking(SocketHandle s, bool nonBlocking) {
    int flags = fcntl(Fd(s), F_GETFL, 0);
    if (flags < 0) return Fail(false);
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(Fd(s), F_SETFL, flags) == 0 ? true : Fail(false);
}

bool SocketSetSendTimeout(SocketHandle s, uint32_t ms) {
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return setsockopt(Fd(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? true : Fail(false);
}

bool SocketSetBroadcast(SocketHandle s, bool on) {
    int v = on ? 1 : 0;
    return setsockopt(Fd(s), SOL_SOCKET, SO_BROADCAST, &v, sizeof v) == 0 ? true : Fail(false);
}

bool SocketBytesWaiting(SocketHandle s, uint32_t* count) {
    int n = 0;
    if (ioctl(Fd(s), FIONREAD, &n) != 0) return Fail(false);
    *count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return true;
}

int SocketPendingError(SocketHandle s) {
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

long SocketSend(SocketHandle s, const void* data, size_t length) {
    ssize_t n = send(Fd(s), data, length, MSG_NOSIGNAL);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

long SocketRecv(SocketHandle s, void* data, size_t length) {
    ssize_t n = recv(Fd(s), data, length, 0);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

long SocketSendBroadcast4(SocketHandle s, uint16_t port, const void* data, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ssize_t n = sendto(Fd(s), data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

long SocketRecvFrom(SocketHandle s, void* data, size_t length, sockaddr* address, int addressSize) {
    socklen_t len = addressSize > 0 ? static_cast<socklen_t>(addressSize) : 0;
    ssize_t n = recvfrom(Fd(s), data, length, 0, address, address ? &len : nullptr);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

int SocketPoll(PollEntry* entries, size_t count, int timeoutMs) {
    // Reused per thread: a server polls the same set again and again.
    thread_local std::vector<pollfd> fds;
    fds.resize(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = Fd(entries[i].socket);
        // WSAPoll reports a peer's orderly close as a hang-up; Linux says POLLRDHUP.
        fds[i].events = static_cast<short>(((entries[i].events & kPollIn) ? (POLLIN | POLLRDHUP) : 0) |
                                           ((entries[i].events & kPollOut) ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int n = poll(fds.data(), count, timeoutMs);
    if (n < 0) return Fail(-1);
    for (size_t i = 0; i < count; ++i) {
        short r = fds[i].revents;
        entries[i].revents = static_cast<short>(((r & POLLIN) ? kPollIn : 0) | ((r & POLLOUT) ? kPollOut : 0) |
                                                ((r & POLLERR) ? kPollErr : 0) |
                                                ((r & (POLLHUP | POLLRDHUP)) ? kPollHup : 0) |
                                                ((r & POLLNVAL) ? kPollNval : 0));
    }
    return n;
}

int SocketWaitWritable(SocketHandle s, int timeoutUs) {
    // poll rather than select: descriptors above FD_SETSIZE are common in a busy process.
    pollfd fd{Fd(s), POLLOUT, 0};
    int n = poll(&fd, 1, timeoutUs / 1000);
    if (n < 0) return Fail(-1);
    return n > 0 ? 1 : 0;
}

bool Ipv4TextToBinary(const char* text, uint32_t* networkOrder) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    *networkOrder = a.s_addr;
    return true;
}

std::string Ipv4BinaryToText(uint32_t networkOrder) {
    in_addr a{};
    a.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

int SocketConnect4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = networkOrderAddress;
    if (connect(Fd(s), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return 0;
    return Fail(errno);
}

bool SocketBind4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = networkOrderAddress;
    return bind(Fd(s), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 ? true : Fail(false);
}

bool SocketListen(SocketHandle s, int backlog) { return listen(Fd(s), backlog) == 0 ? true : Fail(false); }

bool SocketReuseListeningPort(SocketHandle s) {
    // SO_REUSEADDR on Linux still refuses a second listener; SO_REUSEPORT would not.
    int on = 1;
    return setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? true : Fail(false);
}

uint16_t LocalPort(SocketHandle s) {
    sockaddr_in at{};
    socklen_t len = sizeof at;
    if (getsockname(Fd(s), reinterpret_cast<sockaddr*>(&at), &len) != 0 || at.sin_family != AF_INET) return 0;
    return ntohs(at.sin_port);
}

SocketHandle SocketAccept(SocketHandle listening) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int fd;
    do {
        fd = accept4(Fd(listening), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(kInvalidSocket);
    return static_cast<SocketHandle>(fd);
}

bool SocketPeerName4(SocketHandle s, std::string* address, uint16_t* port) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(Fd(s), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return Fail(false);
    if (peer.sin_family != AF_INET) {
        tLastError = EAFNOSUPPORT;
        return false;
    }
    *address = Ipv4BinaryToText(peer.sin_addr.s_addr);
    *port = ntohs(peer.sin_port);
    return true;
}

uint32_t SockaddrIpv4(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET) return 0;
    sockaddr_in in;
    memcpy(&in, address, sizeof in);
    return in.sin_addr.s_addr;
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
    if (mWrite != kInvalidSocket) (void)!write(Fd(mWrite), &one, 1);
}

void SocketWaker::Drain() {
    uint8_t scratch[64];
    while (mRead != kInvalidSocket && read(Fd(mRead), scratch, sizeof scratch) > 0) {
    }
}

bool ResolveIpv4(const char* host, std::vector<std::string>* addresses) {
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &list) != 0) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen != sizeof(sockaddr_in)) continue;
        if (a->ai_protocol != 0 && a->ai_protocol != IPPROTO_TCP) continue;
        sockaddr_in in;
        memcpy(&in, a->ai_addr, sizeof in);
        addresses->push_back(Ipv4BinaryToText(in.sin_addr.s_addr));
    }
    freeaddrinfo(list);
    return true;
}

}  // namespace norb::detail
