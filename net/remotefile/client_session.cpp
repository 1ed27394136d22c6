/*
 * Holds a process-wide map from a client's address to a small record, with one mutex that every
 * function takes for its whole run. The writers create the record on first use, while the readers
 * only search, so asking about an unknown client adds nothing. Values go in and out by copy, so no
 * caller holds a pointer into the map once the lock is released.
 */
#include "net/remotefile/client_session.h"

#include <mutex>
#include <unordered_map>

namespace norb::detail {

namespace {

struct Session {
    // Tells a server that offers nothing (features 0) from one that has not been asked.
    bool featuresKnown = false;
    uint32_t features = 0;
    LowSpeedLimit lowSpeed;
};

struct Sessions {
    std::mutex lock;
    std::unordered_map<const CSocketFileClient*, Session> byClient;
};

Sessions& All() {
    static Sessions* sessions = new Sessions;  // never destroyed: clients may outlive static teardown
    return *sessions;
}

}  // namespace

bool KnownServerFeatures(const CSocketFileClient* client, uint32_t* features) {
    Sessions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.byClient.find(client);
    if (it == all.byClient.end() || !it->second.featuresKnown) return false;
    *features = it->second.features;
    return true;
}

void RememberServerFeatures(const CSocketFileClient* client, uint32_t features) {
    Sessions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    Session& session = all.byClient[client];
    session.featuresKnown = true;
    session.features = features;
}

void ForgetServerFeatures(const CSocketFileClient* client) {
    Sessions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.byClient.find(client);
    if (it == all.byClient.end()) return;
    it->second.featuresKnown = false;
    it->second.features = 0;
    // A limit that is off reads the same as no record, so the record can go; one that is on must
    // outlast the connection.
    if (!it->second.lowSpeed.On()) all.byClient.erase(it);
}

void SetLowSpeedLimit(const CSocketFileClient* client, const LowSpeedLimit& limit) {
    Sessions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    all.byClient[client].lowSpeed = limit;
}

LowSpeedLimit GetLowSpeedLimit(const CSocketFileClient* client) {
    Sessions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.byClient.find(client);
    return it == all.byClient.end() ? LowSpeedLimit() : it->second.lowSpeed;
}

void ForgetClient(const CSocketFileClient* client) {
    Sessions& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    // The map compares addresses only: a record left behind would pass to a later client created
    // at the same address.
    all.byClient.erase(client);
}

}  // namespace norb::detail
