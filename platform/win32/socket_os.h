// What the shared Berkeley-socket code needs to know of Winsock 2, which is started
// once, on first use, and stays up for the life of the process.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stddef.h>

namespace norb::detail::socket_os {

using Native = SOCKET;
using Length = int;
using NativePollEntry = WSAPOLLFD;

constexpr int kSendFlags = 0;
constexpr int kAddressFamilyNotSupported = WSAEAFNOSUPPORT;
// Windows binds over lingering connections already; exclusive use makes sure that no
// other socket, SO_REUSEADDR or not, can take the port from a live listener.
constexpr int kReuseListeningPortOption = SO_EXCLUSIVEADDRUSE;

constexpr short kPollInRequest = POLLRDNORM;
constexpr short kPollOutRequest = POLLWRNORM;
constexpr short kPollInResult = POLLRDNORM | POLLRDBAND;
constexpr short kPollOutResult = POLLWRNORM;
constexpr short kPollHupResult = POLLHUP;

inline int LastError() { return WSAGetLastError(); }

inline bool Start() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

inline void Close(Native s) { closesocket(s); }

// Winsock moves at most an int of bytes per call.
inline int IoLength(size_t length) { return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length); }

inline long SendGather(Native s, const void* first, size_t firstLength, const void* second, size_t secondLength) {
    WSABUF pieces[2] = {{static_cast<ULONG>(IoLength(firstLength)), static_cast<CHAR*>(const_cast<void*>(first))},
                        {static_cast<ULONG>(IoLength(secondLength)), static_cast<CHAR*>(const_cast<void*>(second))}};
    DWORD sent = 0;
    if (WSASend(s, pieces, 2, &sent, 0, nullptr, nullptr) != 0) return -1;
    return static_cast<long>(sent);
}

inline int Poll(NativePollEntry* entries, size_t count, int timeoutMs) {
    // WSAPoll refuses an empty set; an empty poll is a plain wait.
    if (count == 0) {
        Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        return 0;
    }
    return WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

}  // namespace norb::detail::socket_os
