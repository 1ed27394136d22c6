// What a CSocketServer keeps beyond its published members: its clients' own records,
// the loops of its four threads, its settings and the receive budget in use.
#pragma once

#include <norb/net.h>

#include "net/accept_wait.h"
#include "net/server_client_index.h"
#include "net/token_gate.h"

#include <openssl/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace norb::detail {

// One thread's loop: each call is one step; 0 ends the thread.
class ServerThreadLoop : public IThreadFuncInterface {
public:
    explicit ServerThreadLoop(std::function<int32_t()> step) : mStep(std::move(step)) {}
    int32_t ThreadLoop(uint64_t) override { return mStep(); }

private:
    std::function<int32_t()> mStep;
};

// How clients are carried (CTCPSocketServer's TLS settings).
struct ServerTls {
    int32_t mode = SOCKET_TLS_OFF;
    std::shared_ptr<SSL_CTX> context;  // from the certificate files; null until they are set
};

struct SocketServerState {
    SocketServerState(std::function<int32_t()> accept, std::function<int32_t()> receive,
                      std::function<int32_t()> dispatch, std::function<int32_t()> close)
        : acceptLoop(std::move(accept)),
          receiveLoop(std::move(receive)),
          dispatchLoop(std::move(dispatch)),
          closeLoop(std::move(close)) {}

    ServerThreadLoop acceptLoop, receiveLoop, dispatchLoop, closeLoop;

    // The accept thread's waits, which Close ends, and its pause after failed accepts.
    AcceptWait acceptWait;
    uint32_t acceptPauseMs = 0;
    uint64_t acceptFailures = 0;

    // The listening address as SetBindAddress took it ("" for every IPv4 address), and
    // whether an IPv6 one takes IPv6 connections only.
    CBaseLock bindLock;
    std::string bindAddress NORB_GUARDED_BY(bindLock);
    bool ipv6Only NORB_GUARDED_BY(bindLock) = false;
    std::atomic<int32_t> relay{1};
    ServerTls tlsSettings NORB_GUARDED_BY(bindLock);
    // What Create took of the settings, read by the server's threads.
    ServerTls tls;

    // Under the client lock.
    ServerClientIndex index;
    uint64_t receiveBudget = 256ull * 1024 * 1024;
    uint64_t receiveHeld = 0;  // bytes of packages being received or waiting for dispatch
    uint32_t outputLimit = 8u * 1024 * 1024;
    uint32_t stallMs = 30000;
    TokenGate gate;
};

}  // namespace norb::detail
