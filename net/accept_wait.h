// The accept thread's two waits, for a connection to take and the pause after a
// failed accept, both ended at once by Close. An accept blocked in the system is not
// woken the same way everywhere (Linux wakes it on shutdown, Windows only on
// closesocket, which would let the handle be reused under the thread), so the thread
// never blocks there: it polls the listening socket together with a waker.
#pragma once

#include "platform/socket.h"

#include <stdint.h>

namespace norb::detail {

class AcceptWait {
public:
    // True when the listening socket has something for accept: a connection, or an
    // error that accept reports. False when Close woke the thread, or when the poll
    // failed (its error in SocketLastError).
    bool ForConnection(SocketHandle listening) {
        PollEntry entries[2] = {{listening, kPollIn, 0}, {mWaker.Handle(), kPollIn, 0}};
        const bool waker = mWaker.Handle() != kInvalidSocket;
        // Without a waker (the system gave none) Close is noticed at the next time-out.
        const int n = SocketPoll(entries, waker ? 2 : 1, waker ? -1 : kNoWakerPollMs);
        if (waker && entries[1].revents != 0) return false;
        return n > 0 && entries[0].revents != 0;
    }
    // Waits ms, or less when Close comes first.
    void Pause(uint32_t ms) {
        PollEntry waker{mWaker.Handle(), kPollIn, 0};
        SocketPoll(&waker, mWaker.Handle() != kInvalidSocket ? 1 : 0, static_cast<int>(ms));
    }
    // Close: every wait from now on returns at once, until Rearm.
    void Interrupt() { mWaker.Wake(); }
    // Create, before the accept thread starts.
    void Rearm() { mWaker.Drain(); }

private:
    static constexpr int kNoWakerPollMs = 100;
    SocketWaker mWaker;
};

}  // namespace norb::detail
