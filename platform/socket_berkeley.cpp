// The Berkeley-socket calls that every platform makes the same way; what differs is
// behind platform/socket_os.h.
#include <string.h>

#include "platform/socket_os.h"

namespace norb::detail {

using namespace socket_os;

namespace {

// Each thread keeps the error of its last failed call, as WSAGetLastError does, but
// no later system call can overwrite it.
thread_local int tLastError = 0;

// The address is taken already in network order and stored as it is, while the port comes in host
// order and is swapped here: port 80 is stored as the bytes 0x00 0x50. Zeroing the whole structure
// also clears its padding.
sockaddr_in Ipv4Address(uint32_t networkOrderAddress, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = networkOrderAddress;
    return at;
}

// Fail reads the system's error straight after setsockopt, before another call can replace it.
bool SetIntOption(SocketHandle s, int level, int option, int value) {
    return setsockopt(N(s), level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0 ? true
                                                                                                     : Fail(false);
}

}  // namespace

// The invalid handle is skipped, so an owner may pass a handle that was never opened.
void SocketClose(SocketHandle s) {
    if (s != kInvalidSocket) Close(N(s));
}

int SocketLastError() { return tLastError; }

void SocketSetLastError(int error) { tLastError = error; }

bool SocketSetBroadcast(SocketHandle s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

bool SocketSetNoDelay(SocketHandle s) { return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, 1); }

// Reading SO_ERROR also resets it, so a second query no longer returns the same error. The result
// is only returned, not recorded for SocketLastError.
int SocketPendingError(SocketHandle s) {
    int error = 0;
    Length len = sizeof error;
    if (getsockopt(N(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) return LastError();
    return error;
}

// The count may be smaller than length; sending the rest is left to the caller.
long SocketSend(SocketHandle s, const void* data, size_t length) {
    auto n = send(N(s), static_cast<const char*>(data), IoLength(length), kSendFlags);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

long SocketSendTwo(SocketHandle s, const void* first, size_t firstLength, const void* second, size_t secondLength) {
    long n = SendGather(N(s), first, firstLength, second, secondLength);
    return n < 0 ? Fail(-1L) : n;
}

long SocketRecv(SocketHandle s, void* data, size_t length) {
    auto n = recv(N(s), static_cast<char*>(data), IoLength(length), 0);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

long SocketSendBroadcast4(SocketHandle s, uint16_t port, const void* data, size_t length) {
    // INADDR_BROADCAST is a host-order constant, hence htonl. The system refuses this destination
    // until SocketSetBroadcast has switched broadcasting on for the socket.
    sockaddr_in to = Ipv4Address(htonl(INADDR_BROADCAST), port);
    auto n = sendto(N(s), static_cast<const char*>(data), IoLength(length), kSendFlags,
                    reinterpret_cast<sockaddr*>(&to), sizeof to);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

long SocketRecvFrom(SocketHandle s, void* data, size_t length, sockaddr* address, int addressSize) {
    // A negative size counts as 0. Without an address the length pointer must be null as well, and
    // the sender is then not reported.
    Length len = addressSize > 0 ? static_cast<Length>(addressSize) : 0;
    auto n = recvfrom(N(s), static_cast<char*>(data), IoLength(length), 0, address, address ? &len : nullptr);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

int SocketPoll(PollEntry* entries, size_t count, int timeoutMs) {
    // Reused per thread: a server polls the same set again and again.
    thread_local std::vector<NativePollEntry> fds;
    // Resizing keeps the entries of the previous poll, so every field is written again below,
    // revents included.
    fds.resize(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = N(entries[i].socket);
        // Only readability and writability are asked for; poll reports errors, hang-ups and
        // invalid handles unasked. An entry with events 0x5 requests both, one with 0x8 requests
        // nothing.
        fds[i].events = static_cast<short>(((entries[i].events & kPollIn) ? kPollInRequest : 0) |
                                           ((entries[i].events & kPollOut) ? kPollOutRequest : 0));
        fds[i].revents = 0;
    }
    int n = Poll(fds.data(), count, timeoutMs);
    // On failure the callers' revents keep their old values; on a time-out the loop below sets
    // them to 0.
    if (n < 0) return Fail(-1);
    for (size_t i = 0; i < count; ++i) {
        short r = fds[i].revents;
        entries[i].revents = static_cast<short>(
            ((r & kPollInResult) ? kPollIn : 0) | ((r & kPollOutResult) ? kPollOut : 0) |
            ((r & POLLERR) ? kPollErr : 0) | ((r & kPollHupResult) ? kPollHup : 0) | ((r & POLLNVAL) ? kPollNval : 0));
    }
    return n;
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
    sockaddr_in to = Ipv4Address(networkOrderAddress, port);
    if (connect(N(s), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return 0;
    // The error is both returned and recorded. A non-blocking socket normally ends up here with
    // would-block while its connection is still being made.
    return Fail(LastError());
}

bool SocketBind4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port) {
    sockaddr_in at = Ipv4Address(networkOrderAddress, port);
    return bind(N(s), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 ? true : Fail(false);
}

bool SocketListen(SocketHandle s, int backlog) { return listen(N(s), backlog) == 0 ? true : Fail(false); }

bool SocketReuseListeningPort(SocketHandle s) { return SetIntOption(s, SOL_SOCKET, kReuseListeningPortOption, 1); }

uint16_t LocalPort(SocketHandle s) {
    sockaddr_in at{};
    Length len = sizeof at;
    // After a bind to port 0 this gives the port the system picked. A failure returns 0 without
    // touching the recorded error.
    if (getsockname(N(s), reinterpret_cast<sockaddr*>(&at), &len) != 0 || at.sin_family != AF_INET) return 0;
    return ntohs(at.sin_port);
}

bool SocketPeerName4(SocketHandle s, std::string* address, uint16_t* port) {
    sockaddr_in peer{};
    Length len = sizeof peer;
    if (getpeername(N(s), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return Fail(false);
    if (peer.sin_family != AF_INET) {
        // getpeername succeeded, so the system holds no error for this case and one is recorded by
        // hand.
        tLastError = kAddressFamilyNotSupported;
        return false;
    }
    *address = Ipv4BinaryToText(peer.sin_addr.s_addr);
    *port = ntohs(peer.sin_port);
    return true;
}

uint32_t SockaddrIpv4(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET) return 0;
    sockaddr_in in;
    // Copying avoids reading through a pointer that may not be aligned for sockaddr_in. For
    // AF_INET the caller's buffer must hold a whole sockaddr_in.
    memcpy(&in, address, sizeof in);
    return in.sin_addr.s_addr;
}

bool ResolveIpv4(const char* host, std::vector<std::string>* addresses) {
    if (!Start()) return false;
    addrinfo* list = nullptr;
    // getaddrinfo returns its own error code, which is not recorded for SocketLastError.
    if (getaddrinfo(host, nullptr, nullptr, &list) != 0) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen != sizeof(sockaddr_in)) continue;
        // Without hints one address can come back once per socket type; this drops the entries for
        // UDP.
        if (a->ai_protocol != 0 && a->ai_protocol != IPPROTO_TCP) continue;
        sockaddr_in in;
        memcpy(&in, a->ai_addr, sizeof in);
        addresses->push_back(Ipv4BinaryToText(in.sin_addr.s_addr));
    }
    freeaddrinfo(list);
    // True means the look-up worked, even if it gave no IPv4 address. Results are appended to what
    // the vector already holds.
    return true;
}

}  // namespace norb::detail
