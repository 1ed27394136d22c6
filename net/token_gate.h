// The server's side of the access-token exchange: what happens to each package of a
// client that has not proved a token yet, and to such a client as time passes. Used
// under the server's client lock, from its receive thread.
#pragma once

#include "net/access_tokens.h"
#include "net/auth_failures.h"
#include "net/token_proof.h"

#include <string>

namespace norb::detail {

// One client's progress through the exchange.
struct ClientProof {
    enum class State { Awaiting, Held, Proved };
    State state = State::Awaiting;
    TokenDigest presented{};  // of a proof held back by its address's failures
    std::string identity;     // the proved token's, "" for none
};

// What the server does next with the client.
struct GateStep {
    enum class Action {
        Pass,    // the package goes on as any other: the client has proved, or needs not
        Keep,    // the package was taken (a proof whose check waits); nothing to do
        Answer,  // send the answer; anything but Accepted then closes the client
        Close,   // close the client without an answer
    };
    Action action;
    TokenAnswer answer = TokenAnswer::Accepted;
};

class TokenGate {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 10000;

    bool AddToken(const std::string& identity, const void* secret, size_t length) {
        return mTokens.Add(identity, secret, length);
    }
    // Without tokens nobody has to prove anything.
    bool WantsProof() const { return !mTokens.Empty(); }
    void SetTimeout(uint32_t ms) { mTimeoutMs = ms; }
    uint32_t Timeout() const { return mTimeoutMs; }

    // A whole package from a client whose state is not Proved.
    GateStep Take(ClientProof& client, const std::string& address, int64_t target, uint8_t* body, uint32_t length,
                  uint32_t now);
    // Time passing for a client not proved: a held proof is checked once its address may
    // be; past the deadline (the time-out from its accept tick) the client goes.
    GateStep Tick(ClientProof& client, const std::string& address, uint32_t acceptedAt, uint32_t now);

private:
    GateStep Check(ClientProof& client, const std::string& address, uint32_t now);

    AccessTokens mTokens;
    AuthFailures mFailures;
    uint32_t mTimeoutMs = kDefaultTimeoutMs;
};

}  // namespace norb::detail
