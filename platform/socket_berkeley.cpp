// The Berkeley-socket calls that every platform makes the same way; what differs is
// behind platform/socket_os.h.
#include <stddef.h>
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

static_assert(sizeof(SocketAddress::bytes) >= sizeof(sockaddr_storage), "room of a sockaddr_storage");

SocketAddress FromNative(const void* native, size_t length) {
    SocketAddress address;
    memcpy(address.bytes, native, length);
    address.length = static_cast<int>(length);
    address.ipv6 = reinterpret_cast<const sockaddr*>(native)->sa_family == AF_INET6;
    return address;
}

sockaddr_in6 AsIpv6(const SocketAddress& address) {
    sockaddr_in6 in6;
    memcpy(&in6, address.bytes, sizeof in6);
    return in6;
}

bool IsIpv4Mapped(const in6_addr& a) {
    static const unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return memcmp(&a, kPrefix, sizeof kPrefix) == 0;
}

// An IPv6 socket reaches IPv4 peers at their IPv4-mapped addresses.
SocketAddress Ipv4Mapped(const SocketAddress& address) {
    sockaddr_in in;
    memcpy(&in, address.bytes, sizeof in);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = in.sin_port;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&in6.sin6_addr);
    bytes[10] = bytes[11] = 0xff;
    memcpy(bytes + 12, &in.sin_addr, 4);
    return FromNative(&in6, sizeof in6);
}

// getsockname / getpeername into an address of either family.
template <class Query>
bool QueryAddress(SocketHandle s, Query query, SocketAddress* address) {
    sockaddr_storage at{};
    Length len = sizeof at;
    if (query(N(s), reinterpret_cast<sockaddr*>(&at), &len) != 0) return Fail(false);
    if (at.ss_family != AF_INET && at.ss_family != AF_INET6) {
        tLastError = kAddressFamilyNotSupported;
        return false;
    }
    *address = FromNative(&at, static_cast<size_t>(len));
    return true;
}

bool LocalAddress(SocketHandle s, SocketAddress* address) {
    return QueryAddress(
        s, [](Native n, sockaddr* at, Length* len) { return getsockname(n, at, len); }, address);
}

bool PeerAddress(SocketHandle s, SocketAddress* address) {
    return QueryAddress(
        s, [](Native n, sockaddr* at, Length* len) { return getpeername(n, at, len); }, address);
}

uint16_t AddressPort(const SocketAddress& address) {
    if (address.ipv6) return ntohs(AsIpv6(address).sin6_port);
    sockaddr_in in;
    memcpy(&in, address.bytes, sizeof in);
    return ntohs(in.sin_port);
}

void SetAddressPort(SocketAddress* address, uint16_t port) {
    // sin_port and sin6_port sit at the same offset.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port), "");
    const uint16_t networkOrder = htons(port);
    memcpy(address->bytes + offsetof(sockaddr_in, sin_port), &networkOrder, sizeof networkOrder);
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

long SocketPeek(SocketHandle s, void* data, size_t length) {
    auto n = recv(N(s), static_cast<char*>(data), IoLength(length), MSG_PEEK);
    return n < 0 ? Fail(-1L) : static_cast<long>(n);
}

long SocketSendTo(SocketHandle s, const SocketAddress& to, const void* data, size_t length) {
    const SocketAddress target = !to.ipv6 && SocketIsIpv6(s) ? Ipv4Mapped(to) : to;
    auto n = sendto(N(s), static_cast<const char*>(data), IoLength(length), kSendFlags, target.Raw(),
                    static_cast<Length>(target.length));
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

SocketAddress Ipv4SocketAddress(uint32_t networkOrderAddress, uint16_t port) {
    sockaddr_in at = Ipv4Address(networkOrderAddress, port);
    return FromNative(&at, sizeof at);
}

bool ParseSocketAddress(const char* text, uint16_t port, SocketAddress* address) {
    if (!text) return false;
    uint32_t ipv4 = 0;
    if (Ipv4TextToBinary(text, &ipv4)) {
        *address = Ipv4SocketAddress(ipv4, port);
        return true;
    }
    std::string ipv6 = text;
    if (ipv6.size() > 2 && ipv6.front() == '[' && ipv6.back() == ']') ipv6 = ipv6.substr(1, ipv6.size() - 2);
    if (ipv6.find(':') == std::string::npos || !Start()) return false;
    // getaddrinfo rather than inet_pton: it also takes a zone, by name or number.
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(ipv6.c_str(), nullptr, &hints, &list) != 0) return false;
    const bool found = list && list->ai_family == AF_INET6 && list->ai_addrlen == sizeof(sockaddr_in6);
    if (found) {
        *address = FromNative(list->ai_addr, sizeof(sockaddr_in6));
        SetAddressPort(address, port);
    }
    freeaddrinfo(list);
    return found;
}

std::string SocketAddressText(const SocketAddress& address) {
    if (!address.ipv6) {
        sockaddr_in in;
        memcpy(&in, address.bytes, sizeof in);
        return Ipv4BinaryToText(in.sin_addr.s_addr);
    }
    const sockaddr_in6 in6 = AsIpv6(address);
    if (IsIpv4Mapped(in6.sin6_addr)) {
        uint32_t ipv4;
        memcpy(&ipv4, reinterpret_cast<const unsigned char*>(&in6.sin6_addr) + 12, sizeof ipv4);
        return Ipv4BinaryToText(ipv4);
    }
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    std::string result = text;
    if (in6.sin6_scope_id != 0) result += "%" + std::to_string(in6.sin6_scope_id);
    return result;
}

bool ResolveSocketAddresses(const char* host, uint16_t port, std::vector<SocketAddress>* addresses) {
    if (!host || !Start()) return false;
    // No AI_ADDRCONFIG: it drops IPv6 answers on a machine whose only IPv6 address is ::1.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const bool usable = (a->ai_family == AF_INET && a->ai_addrlen == sizeof(sockaddr_in)) ||
                            (a->ai_family == AF_INET6 && a->ai_addrlen == sizeof(sockaddr_in6));
        if (!usable) continue;
        addresses->push_back(FromNative(a->ai_addr, a->ai_addrlen));
        SetAddressPort(&addresses->back(), port);
    }
    freeaddrinfo(list);
    return true;
}

int SocketConnect4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port) {
    return SocketConnectTo(s, Ipv4SocketAddress(networkOrderAddress, port));
}

int SocketConnectTo(SocketHandle s, const SocketAddress& to) {
    if (connect(N(s), to.Raw(), static_cast<Length>(to.length)) == 0) return 0;
    return Fail(LastError());
}

bool SocketBind4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port) {
    return SocketBindTo(s, Ipv4SocketAddress(networkOrderAddress, port));
}

bool SocketBindTo(SocketHandle s, const SocketAddress& at) {
    return bind(N(s), at.Raw(), static_cast<Length>(at.length)) == 0 ? true : Fail(false);
}

bool SocketSetIpv6Only(SocketHandle s, bool only) { return SetIntOption(s, IPPROTO_IPV6, IPV6_V6ONLY, only ? 1 : 0); }

bool SocketListen(SocketHandle s, int backlog) { return listen(N(s), backlog) == 0 ? true : Fail(false); }

bool SocketReuseListeningPort(SocketHandle s) { return SetIntOption(s, SOL_SOCKET, kReuseListeningPortOption, 1); }

uint16_t LocalPort(SocketHandle s) {
    SocketAddress at;
    return LocalAddress(s, &at) ? AddressPort(at) : 0;
}

bool SocketPeerName4(SocketHandle s, std::string* address, uint16_t* port) {
    SocketAddress peer;
    if (!PeerAddress(s, &peer)) return false;
    if (peer.ipv6 && !IsIpv4Mapped(AsIpv6(peer).sin6_addr)) {
        tLastError = kAddressFamilyNotSupported;
        return false;
    }
    *address = SocketAddressText(peer);
    *port = AddressPort(peer);
    return true;
}

bool SocketPeerName(SocketHandle s, std::string* address, uint16_t* port) {
    SocketAddress peer;
    if (!PeerAddress(s, &peer)) return false;
    *address = SocketAddressText(peer);
    *port = AddressPort(peer);
    return true;
}

bool SocketIsIpv6(SocketHandle s) {
    SocketAddress at;
    return LocalAddress(s, &at) && at.ipv6;
}

bool SocketIsOwnAddress(SocketHandle s, const sockaddr* sender) {
    SocketAddress own;
    if (!sender || !LocalAddress(s, &own) || sender->sa_family != own.Raw()->sa_family) return false;
    if (!own.ipv6) {
        sockaddr_in a, b;
        memcpy(&a, sender, sizeof a);
        memcpy(&b, own.bytes, sizeof b);
        return a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    sockaddr_in6 a;
    memcpy(&a, sender, sizeof a);
    const sockaddr_in6 b = AsIpv6(own);
    return memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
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
