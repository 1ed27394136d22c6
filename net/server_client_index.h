// The server's lookup of clients by socket, and the poll set of the clients that are
// not closing, rebuilt only when the client set changes.
#pragma once

#include <norb/net.h>

#include "platform/socket.h"

#include <unordered_map>
#include <vector>

namespace norb::detail {

class ServerClientIndex {
public:
    // All under the server's client lock.
    void Add(tagCLIENTSOCKETINFO* client) {
        mBySocket[client->socket] = client;
        ++mGeneration;
    }
    void Remove(tagCLIENTSOCKETINFO* client) {
        auto it = mBySocket.find(client->socket);
        if (it != mBySocket.end() && it->second == client) mBySocket.erase(it);
        ++mGeneration;
    }
    // A client started closing: it leaves the poll set.
    void Changed() { ++mGeneration; }
    void Clear() {
        mBySocket.clear();
        ++mGeneration;
    }
    tagCLIENTSOCKETINFO* Find(uint64_t socket) const {
        auto it = mBySocket.find(socket);
        return it == mBySocket.end() ? nullptr : it->second;
    }

    // The receive thread's own copy of the poll set, refreshed under the client lock
    // when the set changed; it is then polled without the lock.
    std::vector<PollEntry>& RefreshPollSet(CPtrArrayCtrl& clients) {
        if (mPolledGeneration != mGeneration) {
            mPollSet.clear();
            int32_t count = clients.GetCount();
            for (int32_t i = 0; i < count; ++i) {
                auto* c = static_cast<const tagCLIENTSOCKETINFO*>(clients.GetAt(i));
                if (!c->closing) mPollSet.push_back(PollEntry{c->socket, kPollIn, 0});
            }
            mPolledGeneration = mGeneration;
        }
        return mPollSet;
    }

private:
    std::unordered_map<uint64_t, tagCLIENTSOCKETINFO*> mBySocket;
    uint64_t mGeneration = 1;
    uint64_t mPolledGeneration = 0;
    std::vector<PollEntry> mPollSet;
};

}  // namespace norb::detail
