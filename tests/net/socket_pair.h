// A connected TCP pair on 127.0.0.1 made with norb's own socket layer, for tests.
#pragma once

#include "platform/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nettest {

using norb::detail::SocketHandle;

// Listens on 127.0.0.1 with an ephemeral port.
inline SocketHandle Listen(uint16_t* port, int backlog = 16) {
    using namespace norb::detail;
    SocketHandle s = SocketOpen(SocketKind::Tcp4);
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);
    if (!SocketBind4(s, loopback, 0) || !SocketListen(s, backlog)) return kInvalidSocket;
    *port = LocalPort(s);
    return s;
}

struct Pair {
    SocketHandle a = norb::detail::kInvalidSocket;  // connecting side
    SocketHandle b = norb::detail::kInvalidSocket;  // accepted side
    Pair() {
        using namespace norb::detail;
        uint16_t port = 0;
        SocketHandle listening = Listen(&port);
        a = SocketOpen(SocketKind::Tcp4);
        uint32_t loopback = 0;
        Ipv4TextToBinary("127.0.0.1", &loopback);
        EXPECT_EQ(SocketConnect4(a, loopback, port), 0);
        b = SocketAccept(listening);
        SocketClose(listening);
    }
    ~Pair() {
        norb::detail::SocketClose(a);
        norb::detail::SocketClose(b);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
};

// A listener whose accept queue is full: further connects stay pending (the kernel
// drops their SYNs), which is how a slow or unreachable host looks.
struct FullListener {
    uint16_t port = 0;
    SocketHandle listening = norb::detail::kInvalidSocket;
    std::vector<SocketHandle> fillers;
    FullListener() {
        using namespace norb::detail;
        listening = Listen(&port, 0);
        uint32_t loopback = 0;
        Ipv4TextToBinary("127.0.0.1", &loopback);
        for (int i = 0; i < 4; ++i) {
            SocketHandle f = SocketOpen(SocketKind::Tcp4);
            SocketSetNonBlocking(f, true);
            SocketConnect4(f, loopback, port);
            fillers.push_back(f);
        }
        HQ_Sleep(50);
    }
    ~FullListener() {
        for (SocketHandle f : fillers) norb::detail::SocketClose(f);
        norb::detail::SocketClose(listening);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
};

// Reads exactly n bytes (blocking socket) or fewer at end of stream.
inline std::vector<uint8_t> ReadExactly(SocketHandle s, size_t n) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    while (got < n) {
        long r = norb::detail::SocketRecv(s, out.data() + got, n - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
}

// Polls until bytes are waiting (or 10 s pass).
inline bool WaitReadable(SocketHandle s) {
    norb::detail::PollEntry e{s, norb::detail::kPollIn, 0};
    return norb::detail::SocketPoll(&e, 1, 10000) > 0;
}

}  // namespace nettest
