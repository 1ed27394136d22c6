// Work for one client of a server done without the server's client lock, which the
// caller holds: the server's other threads go on meanwhile, and the client's record
// stays, since a busy client is not torn down.
#pragma once

#include <norb/net.h>

namespace norb::detail {

template <typename Work>
void WithoutClientLock(CSocketServer& server, tagCLIENTSOCKETINFO& client, Work work)
    NORB_THREAD_ANNOTATION(no_thread_safety_analysis) {
    ++client.busy;
    server.UnlockClient();
    work();
    server.LockClient();
    --client.busy;
}

}  // namespace norb::detail
