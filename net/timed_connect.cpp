// Non-blocking connects that wait in steps, so that a cancel flag is seen within 100 ms.
#include "net/timed_connect.h"

#include <norb/net.h>

#include "base/flag.h"

#include <vector>

namespace norb::detail {

// A cancel raised just after a wait begins is seen only when that wait ends. If the connect
// finishes in the same wait, it counts as connected, because the flag is read only at the start of
// a step.
int32_t TimedConnect(uint64_t sock, const SocketAddress& to, uint64_t timeoutMs, const int32_t* pCancel) {
    SocketSetNonBlocking(sock, true);
    // Every way out leaves the reason in the thread's last socket error: the connect's
    // own error, not the in-progress code of the non-blocking start.
    int32_t result = 0;
    int error = SocketConnectTo(sock, to);
    if (error == 0) {
        result = 1;
    } else if (SocketErrorIsWouldBlock(error)) {
        // The division rounds down: 250 ms gives 2 waits, about 200 ms in all, while 50 ms gives 0
        // and is raised to 1.
        uint64_t waits = timeoutMs / 100;
        if (waits == 0) waits = 1;
        // Set before the loop, so that running out of waits leaves this reason; the cancel and
        // pending-error exits replace it.
        SocketSetLastFailure(SocketFailure::TimedOut);
        for (uint64_t i = 0; i < waits; ++i) {
            if (FlagRaised(pCancel)) {
                DbgOutputA(3, "%s: cancel connect\r\n", "AsyncConnect");
                SocketSetLastFailure(SocketFailure::Cancelled);
                break;
            }
            int ready = SocketWaitWritable(sock, 100000);
            if (ready < 0) break;
            if (ready > 0) {
                // A socket turns writable when its connect fails as well as when it succeeds, so
                // only the pending error tells the two apart.
                int pending = SocketPendingError(sock);
                SocketSetLastError(pending);
                result = pending == 0 ? 1 : 0;
                break;
            }
        }
    }
    // Read before the mode is restored, since that call may itself change the thread's last error.
    const int reason = SocketLastError();
    SocketSetNonBlocking(sock, false);
    if (!result) SocketSetLastError(reason);
    return result;
}

uint64_t ConnectTcpToHost(const char* host, uint16_t port, uint64_t timeoutMs, const int32_t* pCancel,
                          const std::function<void(uint64_t)>& madeSocket) {
    std::vector<SocketAddress> candidates(1);
    if (!ParseSocketAddress(host, port, &candidates[0])) {
        candidates.clear();
        if (!ResolveSocketAddresses(host, port, &candidates) || candidates.empty()) {
            SocketSetLastFailure(SocketFailure::HostNotFound);
            return NORB_INVALID_SOCKET;
        }
    }
    const uint32_t start = MS_GetTime();
    for (const SocketAddress& to : candidates) {
        const uint64_t elapsed = MS_GetTime() - start;
        // The first address is tried even with a time-out of 0. Later ones share what is left:
        // with 1000 ms and 700 used, the next gets 300, or 3 waits.
        if (elapsed >= timeoutMs && &to != &candidates.front()) {
            SocketSetLastFailure(SocketFailure::TimedOut);
            break;
        }
        const uint64_t sock = SocketOpen(to.ipv6 ? SocketKind::Tcp6 : SocketKind::Tcp4);
        if (sock == NORB_INVALID_SOCKET) {
            DbgOutputA(4, "tcp client socket create fail, errno=%d\r\n", SocketLastError());
            continue;
        }
        // Every package is written whole: holding its end back only delays the answer.
        SocketSetNoDelay(sock);
        madeSocket(sock);
        if (TimedConnect(sock, to, timeoutMs > elapsed ? timeoutMs - elapsed : 0, pCancel)) return sock;
        // Kept across the log call and the close, either of which may overwrite it.
        const int error = SocketLastError();
        DbgOutputA(3, "connect to %s port %d failed, errno=%d\r\n", SocketAddressText(to).c_str(), port, error);
        SocketClose(sock);
        SocketSetLastError(error);
        if (FlagRaised(pCancel)) break;
    }
    return NORB_INVALID_SOCKET;
}

}  // namespace norb::detail
