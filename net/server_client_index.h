// The server's own records of its clients, found by socket, and the poll set of the
// receive thread, rebuilt only when a client's wishes change.
#pragma once

#include <norb/net.h>

#include "net/client_output.h"
#include "net/token_gate.h"
#include "net/tls_session.h"
#include "platform/socket.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace norb::detail {

// Where a client's connection stands. Packages are taken only once it is Ready; until
// then the server's auth time-out, counted from the accept, runs.
enum class ClientStage {
    Detecting,    // TLS or plain, as its first byte will tell (SOCKET_TLS_EITHER)
    Handshaking,  // TLS handshake in progress
    Ready,
};

// One client: the record listeners see, and what only the server keeps of it.
struct ServerClient {
    tagCLIENTSOCKETINFO info;
    ClientOutput output;
    uint32_t receiving = 0;           // body bytes of the package in progress, counted in the receive budget
    bool writing = false;             // output waiting: polled for room to send
    bool overLimit = false;           // unsent output above the server's output limit: not read meanwhile
    uint32_t overLimitSince = 0;      // tick at which it went above
    uint32_t wakeAfter = 1;           // bytes that must wait before a poll reports the socket readable
    std::unique_ptr<TlsSession> tls;  // null: the original protocol in clear
    ClientStage stage = ClientStage::Ready;
    uint32_t acceptedAt = 0;     // tick of the accept: the auth time-out counts from there
    ClientProof proof;           // nothing of it is taken, and nothing sent to it, before the proof
    bool closeWhenSent = false;  // shut down once its output has gone (a refusal's answer)
};

class ServerClientIndex {
public:
    // All under the server's client lock.
    ServerClient* Add(std::unique_ptr<ServerClient> client) {
        ServerClient* c = client.get();
        mBySocket[c->info.socket] = std::move(client);
        Changed();
        return c;
    }
    std::unique_ptr<ServerClient> Remove(uint64_t socket) {
        std::unique_ptr<ServerClient> c;
        auto it = mBySocket.find(socket);
        if (it != mBySocket.end()) {
            c = std::move(it->second);
            mBySocket.erase(it);
        }
        Changed();
        return c;
    }
    ServerClient* Find(uint64_t socket) const {
        auto it = mBySocket.find(socket);
        return it == mBySocket.end() ? nullptr : it->second.get();
    }
    template <class F>
    void ForEach(F f) {
        for (auto& entry : mBySocket) f(*entry.second);
    }
    // What a client wants polled for changed; the next poll asks for it.
    void Changed() { ++mGeneration; }
    // The same, and it cannot wait: the poll in progress returns at once.
    void ChangedNow() {
        ++mGeneration;
        mWaker.Wake();
    }
    void TakeWakeUps() { mWaker.Drain(); }
    // Entries of the poll set before the clients': the waker's, unless the system
    // gave none (the poll then notices changes at its next time-out).
    size_t FirstClientEntry() const { return mWaker.Handle() == kInvalidSocket ? 0 : 1; }

    // The receive thread's own copy of the poll set (the waker, then every client that
    // is not closing), refreshed under the client lock when the set changed; it is then
    // polled without the lock. A client above its output limit is not read until its
    // output drains.
    std::vector<PollEntry>& RefreshPollSet(CPtrArrayCtrl& clients) {
        if (mPolledGeneration != mGeneration) {
            mPollSet.clear();
            if (FirstClientEntry() == 1) mPollSet.push_back(PollEntry{mWaker.Handle(), kPollIn, 0});
            const int32_t count = clients.GetCount();
            for (int32_t i = 0; i < count; ++i) {
                const ServerClient* c = Find(static_cast<const tagCLIENTSOCKETINFO*>(clients.GetAt(i))->socket);
                if (c->info.closing) continue;
                const short events = static_cast<short>((c->overLimit ? 0 : kPollIn) | (c->writing ? kPollOut : 0));
                mPollSet.push_back(PollEntry{c->info.socket, events, 0});
            }
            mPolledGeneration = mGeneration;
        }
        return mPollSet;
    }

private:
    std::unordered_map<uint64_t, std::unique_ptr<ServerClient>> mBySocket;
    SocketWaker mWaker;
    uint64_t mGeneration = 1;
    uint64_t mPolledGeneration = 0;
    std::vector<PollEntry> mPollSet;
};

}  // namespace norb::detail
