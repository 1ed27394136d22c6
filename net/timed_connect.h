// Connecting a stream socket with a time-out that a flag can cancel, to one address
// or to each address of a host in turn.
#pragma once

#include "platform/socket.h"

#include <stdint.h>

#include <functional>

namespace norb::detail {

// Connects sock to the address in waits of 100 ms (timeoutMs / 100 of them, at least
// one), giving up when *pCancel is raised; the socket is blocking again afterwards. 1
// when connected; otherwise the reason is the thread's last socket error.
int32_t TimedConnect(uint64_t sock, const SocketAddress& to, uint64_t timeoutMs, const int32_t* pCancel);

// A TCP socket connected to host: a numeric IPv4 or IPv6 address, or a name whose
// addresses of either family are tried in the resolver's order until one answers, all
// within timeoutMs. madeSocket sees each new socket before it connects. All ones on
// failure, with the last attempt's reason as the thread's last socket error.
uint64_t ConnectTcpToHost(const char* host, uint16_t port, uint64_t timeoutMs, const int32_t* pCancel,
                          const std::function<void(uint64_t)>& madeSocket);

}  // namespace norb::detail
