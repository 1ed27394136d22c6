#include "net/tcp_client_state.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace norb::detail {

namespace {
struct Table {
    std::mutex lock;
    std::unordered_map<const CTCPSocketClient*, std::unique_ptr<TcpClientState>> states;
};
Table& TheTable() {
    static Table* table = new Table;  // never destroyed: clients may outlive static destruction
    return *table;
}
}  // namespace

TcpClientState& TcpClientStateOf(const CTCPSocketClient* client) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    std::unique_ptr<TcpClientState>& state = t.states[client];
    if (!state) state = std::make_unique<TcpClientState>();
    return *state;
}

void ForgetTcpClientState(const CTCPSocketClient* client) {
    std::unique_ptr<TcpClientState> gone;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.states.find(client);
    if (it == t.states.end()) return;
    gone = std::move(it->second);
    t.states.erase(it);
}

}  // namespace norb::detail
