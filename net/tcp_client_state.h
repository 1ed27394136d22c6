// What a CTCPSocketClient keeps beyond the members its exported layout has: a side
// table by client, its entry made on first use and dropped by the client's destructor.
#pragma once

#include <norb/net.h>

#include "net/token_client.h"

namespace norb::detail {

struct TcpClientState {
    SecretText accessToken;  // proved once the server is trusted; "" for none
};

// The client's entry; its address stays the same until ForgetTcpClientState. Used by
// the client's own calls (its settings, Create), like its other members.
TcpClientState& TcpClientStateOf(const CTCPSocketClient* client);
void ForgetTcpClientState(const CTCPSocketClient* client);

}  // namespace norb::detail
