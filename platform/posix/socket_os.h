// What the shared Berkeley-socket code needs to know of POSIX.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <stddef.h>

namespace norb::detail::socket_os {

using Native = int;
using Length = socklen_t;
using NativePollEntry = pollfd;

// Sends never raise SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kAddressFamilyNotSupported = EAFNOSUPPORT;
// SO_REUSEADDR on Linux still refuses a second listener; SO_REUSEPORT would not.
constexpr int kReuseListeningPortOption = SO_REUSEADDR;

// A peer's orderly close is a hang-up, as WSAPoll reports it; Linux says POLLRDHUP.
constexpr short kPollInRequest = POLLIN | POLLRDHUP;
constexpr short kPollOutRequest = POLLOUT;
constexpr short kPollInResult = POLLIN;
constexpr short kPollOutResult = POLLOUT;
constexpr short kPollHupResult = POLLHUP | POLLRDHUP;

inline int LastError() { return errno; }
// POSIX sockets need no start-up.
inline bool Start() { return true; }
inline void Close(Native s) { close(s); }
inline size_t IoLength(size_t length) { return length; }
inline long SendGather(Native s, const void* first, size_t firstLength, const void* second, size_t secondLength) {
    iovec pieces[2] = {{const_cast<void*>(first), firstLength}, {const_cast<void*>(second), secondLength}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    return static_cast<long>(sendmsg(s, &message, kSendFlags));
}

inline int Poll(NativePollEntry* entries, size_t count, int timeoutMs) { return poll(entries, count, timeoutMs); }

}  // namespace norb::detail::socket_os
