// Winsock 2 on Windows. Winsock is started once, on first use, and stays up for the
// life of the process. Sockets are made without inheritance, as POSIX makes them
// close-on-exec.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2bth.h>

#include "platform/text_convert.h"
#include "platform/win32/error_text.h"

namespace norb::detail {

namespace {

SOCKET S(SocketHandle s) { return static_cast<SOCKET>(s); }

// Each thread keeps the error of its last failed call, as WSAGetLastError does, but
// no later system call can overwrite it.
thread_local int tLastError = 0;

template <class T>
T Fail(T value) {
    tLastError = WSAGetLastError();
    return value;
}

bool StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int Clamp(size_t length) { return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length); }

}  // namespace

SocketHandle SocketOpen(SocketKind kind) {
    if (!StartWinsock()) {
        tLastError = WSANOTINITIALISED;
        return kInvalidSocket;
    }
    int family = AF_INET, type = SOCK_STREAM, protocol = IPPROTO_TCP;
    switch (kind) {
    case SocketKind::Tcp4: break;
    case SocketKind::Udp4: type = SOCK_DGRAM; protocol = IPPROTO_UDP; break;
    default: family = AF_BTH; protocol = BTHPROTO_RFCOMM; break;
    }
    SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return Fail(kInvalidSocket);
    return static_cast<SocketHandle>(s);
}

void SocketClose(SocketHandle s) {
    if (s != kInvalidSocket) closesocket(S(s));
}

void SocketShutdownBoth(SocketHandle s) {
    // A listening socket has no connection to shut down, and Windows wakes an accept
    // blocked on it only when the socket is closed. Cancelling the socket's pending
    // requests ends that accept with an error while the handle stays valid.
    if (shutdown(S(s), SD_BOTH) != 0 && WSAGetLastError() == WSAENOTCONN)
        CancelIoEx(reinterpret_cast<HANDLE>(S(s)), nullptr);
}

int SocketLastError() { return tLastError; }

void SocketSetLastError(int error) { tLastError = error; }

std::string SocketErrorText(int error) { return SystemErrorText(error); }

bool SocketErrorIsWouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

void SocketSetLastFailure(SocketFailure failure) {
    switch (failure) {
    case SocketFailure::TimedOut: tLastError = WSAETIMEDOUT; break;
    case SocketFailure::Cancelled: tLastError = WSAECANCELLED; break;
    case SocketFailure::HostNotFound: tLastError = WSAHOST_NOT_FOUND; break;
    }
}

bool SocketSetNonBlocking(SocketHandle s, bool nonBlocking) {
    u_long on = nonBlocking ? 1 : 0;
    return ioctlsocket(S(s), FIONBIO, &on) == 0 ? true : Fail(false);
}

bool SocketSetSendTimeout(SocketHandle s, uint32_t ms) {
    DWORD v = ms;
    return setsockopt(S(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&v), sizeof v) == 0 ? true
                                                                                                       : Fail(false);
}

bool SocketSetBroadcast(SocketHandle s, bool on) {
    BOOL v = on ? TRUE : FALSE;
    return setsockopt(S(s), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&v), sizeof v) == 0 ? true
                                                                                                       : Fail(false);
}

bool SocketBytesWaiting(SocketHandle s, uint32_t* count) {
    u_long n = 0;
    if (ioctlsocket(S(s), FIONREAD, &n) != 0) return Fail(false);
    *count = static_cast<uint32_t>(n);
    return true;
}

int SocketPendingError(SocketHandle s) {
    int error = 0;
    int len = sizeof error;
    if (getsockopt(S(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) return WSAGetLastError();
    return error;
}

long SocketSend(SocketHandle s, const void* data, size_t length) {
    int n = send(S(s), static_cast<const char*>(data), Clamp(length), 0);
    return n == SOCKET_ERROR ? Fail(-1L) : static_cast<long>(n);
}

long SocketRecv(SocketHandle s, void* data, size_t length) {
    int n = recv(S(s), static_cast<char*>(data), Clamp(length), 0);
    return n == SOCKET_ERROR ? Fail(-1L) : static_cast<long>(n);
}

long SocketSendBroadcast4(SocketHandle s, uint16_t port, const void* data, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    int n = sendto(S(s), static_cast<const char*>(data), Clamp(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return n == SOCKET_ERROR ? Fail(-1L) : static_cast<long>(n);
}

long SocketRecvFrom(SocketHandle s, void* data, size_t length, sockaddr* address, int addressSize) {
    int len = addressSize > 0 ? addressSize : 0;
    int n = recvfrom(S(s), static_cast<char*>(data), Clamp(length), 0, address, address ? &len : nullptr);
    return n == SOCKET_ERROR ? Fail(-1L) : static_cast<long>(n);
}

int SocketPoll(PollEntry* entries, size_t count, int timeoutMs) {
    // WSAPoll refuses an empty set; an empty poll is a plain wait.
    if (count == 0) {
        Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        return 0;
    }
    // Reused per thread: a server polls the same set again and again.
    thread_local std::vector<WSAPOLLFD> fds;
    fds.resize(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = S(entries[i].socket);
        fds[i].events = static_cast<short>(((entries[i].events & kPollIn) ? POLLRDNORM : 0) |
                                           ((entries[i].events & kPollOut) ? POLLWRNORM : 0));
        fds[i].revents = 0;
    }
    int n = WSAPoll(fds.data(), static_cast<ULONG>(count), timeoutMs);
    if (n == SOCKET_ERROR) return Fail(-1);
    for (size_t i = 0; i < count; ++i) {
        short r = fds[i].revents;
        entries[i].revents = static_cast<short>(((r & (POLLRDNORM | POLLRDBAND)) ? kPollIn : 0) |
                                                ((r & POLLWRNORM) ? kPollOut : 0) |
                                                ((r & POLLERR) ? kPollErr : 0) | ((r & POLLHUP) ? kPollHup : 0) |
                                                ((r & POLLNVAL) ? kPollNval : 0));
    }
    return n;
}

int SocketWaitWritable(SocketHandle s, int timeoutUs) {
    // Windows reports a failed connect in the exception set, not as writable.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(S(s), &writable);
    FD_SET(S(s), &failed);
    timeval tv{timeoutUs / 1000000, timeoutUs % 1000000};
    int n = select(0, nullptr, &writable, &failed, &tv);
    if (n == SOCKET_ERROR) return Fail(-1);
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
    if (connect(S(s), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return 0;
    return Fail(WSAGetLastError());
}

bool SocketBind4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = networkOrderAddress;
    return bind(S(s), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 ? true : Fail(false);
}

bool SocketListen(SocketHandle s, int backlog) { return listen(S(s), backlog) == 0 ? true : Fail(false); }

bool SocketReuseListeningPort(SocketHandle s) {
    // Windows binds over lingering connections already; exclusive use makes sure that no
    // other socket, SO_REUSEADDR or not, can take the port from a live listener.
    BOOL on = TRUE;
    return setsockopt(S(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) == 0
               ? true
               : Fail(false);
}

uint16_t LocalPort(SocketHandle s) {
    sockaddr_in at{};
    int len = sizeof at;
    if (getsockname(S(s), reinterpret_cast<sockaddr*>(&at), &len) != 0 || at.sin_family != AF_INET) return 0;
    return ntohs(at.sin_port);
}

SocketHandle SocketAccept(SocketHandle listening) {
    sockaddr_storage from{};
    int len = sizeof from;
    SOCKET s = accept(S(listening), reinterpret_cast<sockaddr*>(&from), &len);
    if (s == INVALID_SOCKET) return Fail(kInvalidSocket);
    // An accepted socket takes over the listening socket's settings; non-blocking
    // mode is not among those the callers want.
    u_long off = 0;
    ioctlsocket(s, FIONBIO, &off);
    return static_cast<SocketHandle>(s);
}

bool SocketPeerName4(SocketHandle s, std::string* address, uint16_t* port) {
    sockaddr_in peer{};
    int len = sizeof peer;
    if (getpeername(S(s), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return Fail(false);
    if (peer.sin_family != AF_INET) {
        tLastError = WSAEAFNOSUPPORT;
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
    // WSAPoll watches sockets only: a loopback datagram socket that sends to itself.
    SocketHandle s = SocketOpen(SocketKind::Udp4);
    if (s == kInvalidSocket) return;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof at;
    u_long on = 1;
    if (bind(S(s), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        getsockname(S(s), reinterpret_cast<sockaddr*>(&at), &len) != 0 ||
        connect(S(s), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ioctlsocket(S(s), FIONBIO, &on) != 0) {
        SocketClose(s);
        return;
    }
    mRead = mWrite = s;
}

SocketWaker::~SocketWaker() { SocketClose(mRead); }

void SocketWaker::Wake() {
    const char one = 1;
    // A full buffer is already a pending wake-up.
    if (mWrite != kInvalidSocket) send(S(mWrite), &one, 1, 0);
}

void SocketWaker::Drain() {
    char scratch[64];
    while (mRead != kInvalidSocket && recv(S(mRead), scratch, sizeof scratch, 0) > 0) {
    }
}

bool ResolveIpv4(const char* host, std::vector<std::string>* addresses) {
    if (!StartWinsock()) return false;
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
