// Sockets of the operating system, behind one Winsock-shaped interface. Handles are
// 64-bit; the invalid handle is all ones. Sends never raise SIGPIPE.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct sockaddr;

namespace norb::detail {

using SocketHandle = uint64_t;
constexpr SocketHandle kInvalidSocket = ~0ULL;

enum class SocketKind { Tcp4, Udp4, Rfcomm, Tcp6, Udp6 };

// An IPv4 or IPv6 address with its port, as the system lays it out (room of a
// sockaddr_storage).
struct SocketAddress {
    alignas(8) unsigned char bytes[128] = {};
    int length = 0;
    bool ipv6 = false;
    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(bytes); }
};

// Poll flags, the same bits on every platform.
constexpr short kPollIn = 0x1;
constexpr short kPollOut = 0x4;
constexpr short kPollErr = 0x8;
constexpr short kPollHup = 0x10;
constexpr short kPollNval = 0x20;

struct PollEntry {
    SocketHandle socket;
    short events;
    short revents;
};

SocketHandle SocketOpen(SocketKind kind);
void SocketClose(SocketHandle s);
void SocketShutdownBoth(SocketHandle s);
// The error of the last failed socket call on this thread, and its system text.
int SocketLastError();
std::string SocketErrorText(int error);
bool SocketErrorIsWouldBlock(int error);
void SocketSetLastError(int error);
// Failures that no socket call reported, recorded as the platform's error for them.
enum class SocketFailure { TimedOut, Cancelled, HostNotFound };
void SocketSetLastFailure(SocketFailure failure);

bool SocketSetNonBlocking(SocketHandle s, bool nonBlocking);
bool SocketSetSendTimeout(SocketHandle s, uint32_t ms);
bool SocketSetBroadcast(SocketHandle s, bool on);
// TCP: what is written goes out at once instead of waiting for the peer's
// acknowledgement of what went before (no Nagle delay).
bool SocketSetNoDelay(SocketHandle s);
// TCP: acknowledges what arrives at once instead of holding the acknowledgement back for
// data of its own to carry. Linux forgets this whenever the socket answers quickly, so it
// is asked for before each receive. Failures are ignored: acknowledgements only come later.
// Windows keeps its own timing: there it does nothing.
void SocketAckAtOnce(SocketHandle s);
// A poll reports the socket readable only once this many bytes wait (or it closed or
// failed); 1 is the default. Windows has no such setting: there it does nothing.
void SocketWakeAfter(SocketHandle s, uint32_t bytes);
// Bytes waiting to be read (FIONREAD); false when the query fails.
bool SocketBytesWaiting(SocketHandle s, uint32_t* count);
inline bool SocketHasWaitingBytes(SocketHandle s) {
    uint32_t count = 0;
    return SocketBytesWaiting(s, &count) && count > 0;
}
// The pending error of the socket (SO_ERROR), or the query's own error.
int SocketPendingError(SocketHandle s);

// send/recv results as the system gives them: bytes moved, 0 at end of stream, -1 on error.
long SocketSend(SocketHandle s, const void* data, size_t length);
long SocketRecv(SocketHandle s, void* data, size_t length);
// SocketRecv that leaves the bytes waiting.
long SocketPeek(SocketHandle s, void* data, size_t length);
// One send of two pieces back to back (a header and its body), as SocketSend counts it.
long SocketSendTwo(SocketHandle s, const void* first, size_t firstLength, const void* second, size_t secondLength);
// sendto the address; an IPv4 one goes out of an IPv6 socket as its IPv4-mapped form.
long SocketSendTo(SocketHandle s, const SocketAddress& to, const void* data, size_t length);
// recvfrom into a caller-supplied address of addressSize bytes.
long SocketRecvFrom(SocketHandle s, void* data, size_t length, sockaddr* address, int addressSize);

// poll: entries ready, 0 on time-out, -1 on error.
int SocketPoll(PollEntry* entries, size_t count, int timeoutMs);
// select for writability: 1 writable, 0 time-out, -1 error.
int SocketWaitWritable(SocketHandle s, int timeoutUs);

// IPv4 helpers; addresses are dotted text.
bool Ipv4TextToBinary(const char* text, uint32_t* networkOrder);
std::string Ipv4BinaryToText(uint32_t networkOrder);
SocketAddress Ipv4SocketAddress(uint32_t networkOrderAddress, uint16_t port);
// A numeric IPv4 (dotted, four parts) or IPv6 address, the latter also in brackets
// ("[::1]") and with a zone ("fe80::1%eth0"); false for anything else, names included.
bool ParseSocketAddress(const char* text, uint16_t port, SocketAddress* address);
// The address without its port: dotted IPv4, or IPv6 text; an IPv4-mapped IPv6
// address is the IPv4 one.
std::string SocketAddressText(const SocketAddress& address);
// getaddrinfo for stream sockets of either family, in the order the resolver prefers.
bool ResolveSocketAddresses(const char* host, uint16_t port, std::vector<SocketAddress>* addresses);
// 0 connected, otherwise the error (would-block means in progress).
int SocketConnect4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port);
int SocketConnectTo(SocketHandle s, const SocketAddress& to);
// Binds to the address (INADDR_ANY for 0) and port.
bool SocketBind4(SocketHandle s, uint32_t networkOrderAddress, uint16_t port);
bool SocketBindTo(SocketHandle s, const SocketAddress& at);
// IPv6 sockets: only IPv6 (true), or IPv4 too through IPv4-mapped addresses (false).
// Systems differ in the default, so it is always set before bind.
bool SocketSetIpv6Only(SocketHandle s, bool only);
bool SocketListen(SocketHandle s, int backlog);
// Before bind: the port may be taken while connections of an earlier listener on it
// linger (TIME_WAIT), but never while another socket listens on it.
bool SocketReuseListeningPort(SocketHandle s);
// The largest listen backlog the system takes.
constexpr int kMaxListenBacklog = 4096;
// The local port a socket is bound to, 0 when unknown.
uint16_t LocalPort(SocketHandle s);
SocketHandle SocketAccept(SocketHandle listening);
// The peer's address text and port; false (with the error in SocketLastError) on failure.
// IPv4 only: an IPv6 peer fails, one with an IPv4-mapped address counts as IPv4.
bool SocketPeerName4(SocketHandle s, std::string* address, uint16_t* port);
// The same for a peer of either family (SocketAddressText).
bool SocketPeerName(SocketHandle s, std::string* address, uint16_t* port);
// Whether the socket was made for IPv6.
bool SocketIsIpv6(SocketHandle s);
// Whether a sender's address, as SocketRecvFrom filled it, is the address the socket
// is bound to (ports aside).
bool SocketIsOwnAddress(SocketHandle s, const sockaddr* sender);
// A handle that poll watches for kPollIn, made readable from any thread by Wake, so
// that a poll in progress returns at once.
class SocketWaker {
public:
    SocketWaker();
    ~SocketWaker();
    SocketWaker(const SocketWaker&) = delete;
    SocketWaker& operator=(const SocketWaker&) = delete;
    SocketHandle Handle() const { return mRead; }
    void Wake();
    // Takes every wake-up so far.
    void Drain();

private:
    SocketHandle mRead = kInvalidSocket;
    SocketHandle mWrite = kInvalidSocket;
};

// getaddrinfo with no service and no hints: the IPv4 TCP-or-any entries, in order, as text.
bool ResolveIpv4(const char* host, std::vector<std::string>* addresses);

}  // namespace norb::detail
