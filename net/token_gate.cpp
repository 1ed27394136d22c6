/*
 * Decides what becomes of a client that has yet to prove an access token: Take judges a package,
 * Tick the passing of time. A well-formed, non-empty proof leaves its digest in the ClientProof
 * and moves it from Awaiting to Held. Check, reached from Take at once or from a later Tick, then
 * settles it as Proved or puts it back to Awaiting. The failures recorded for the address set how
 * long that check waits. Nothing is sent or closed here; the returned GateStep tells the caller
 * what to do.
 */
#include "net/token_gate.h"

#include <norb/foundation.h>

#include <openssl/crypto.h>

namespace norb::detail {

namespace {
GateStep Answer(TokenAnswer answer) { return GateStep{GateStep::Action::Answer, answer}; }
}  // namespace

GateStep TokenGate::Take(ClientProof& client, const std::string& address, int64_t target, uint8_t* body,
                         uint32_t length, uint32_t now) {
    // A client whose proof waits must wait for the answer too.
    if (client.state == ClientProof::State::Held) return GateStep{GateStep::Action::Close};
    const uint8_t* token = nullptr;
    uint32_t tokenLength = 0;
    const bool proof = target == kTokenProofTarget;
    const bool wellFormed = proof && ParseTokenProof(body, length, &token, &tokenLength);
    // With no tokens configured, any package but a malformed proof marks the client Proved, and
    // its identity is left untouched.
    if (!WantsProof()) {
        if (proof && !wellFormed) return Answer(TokenAnswer::Refused);
        client.state = ClientProof::State::Proved;
        return proof ? Answer(TokenAnswer::Accepted) : GateStep{GateStep::Action::Pass};
    }
    // An absent or empty proof is answered without counting as a failure of the address.
    if (!proof || (wellFormed && tokenLength == 0)) {
        DbgOutputA(3, "access token missing from %s\r\n", address.c_str());
        return Answer(TokenAnswer::Required);
    }
    if (!wellFormed) {
        const uint32_t failures = mFailures.Failed(address, now);
        DbgOutputA(3, "access token refused for %s: malformed proof (%u failures from there)\r\n", address.c_str(),
                   failures);
        return Answer(TokenAnswer::Refused);
    }
    // Only the digest is kept while the check waits; the body holding the secret is
    // wiped here.
    client.presented = DigestOfToken(token, tokenLength);
    // token points into body, so the wipe must follow the digest.
    OPENSSL_cleanse(body + kTokenProofHeadLength, tokenLength);
    client.state = ClientProof::State::Held;
    const uint32_t wait = mFailures.WaitBeforeCheck(address, now);
    if (wait == 0) return Check(client, address, now);
    DbgOutputA(3, "access token of %s checked in %u ms, after failures from there\r\n", address.c_str(), wait);
    return GateStep{GateStep::Action::Keep};
}

GateStep TokenGate::Tick(ClientProof& client, const std::string& address, uint32_t acceptedAt, uint32_t now) {
    mFailures.Sweep(now);
    // Tested before the deadline, so a proof whose wait is over is still judged on a tick past the
    // time-out.
    if (client.state == ClientProof::State::Held && mFailures.WaitBeforeCheck(address, now) == 0) {
        return Check(client, address, now);
    }
    // Unsigned subtraction stays right when the tick counter wraps: accepted at 0xFFFFFF00 and now
    // 0x100 gives 512 ms.
    if (now - acceptedAt < mTimeoutMs) return GateStep{GateStep::Action::Keep};
    if (client.state == ClientProof::State::Held) {
        DbgOutputA(3, "access token of %s not checked within %u ms: too many failures from there\r\n", address.c_str(),
                   mTimeoutMs);
        return Answer(TokenAnswer::NotChecked);
    }
    DbgOutputA(3, "access token not proved within %u ms by %s\r\n", mTimeoutMs, address.c_str());
    return GateStep{GateStep::Action::Close};
}

GateStep TokenGate::Check(ClientProof& client, const std::string& address, uint32_t now) {
    const std::string* identity = mTokens.Match(client.presented);
    OPENSSL_cleanse(client.presented.data(), client.presented.size());
    if (!identity) {
        // Leaving Held keeps a later Tick from checking the wiped digest.
        client.state = ClientProof::State::Awaiting;
        const uint32_t failures = mFailures.Failed(address, now);
        DbgOutputA(3, "access token refused for %s (%u failures from there; the next proof waits %u ms)\r\n",
                   address.c_str(), failures, AuthFailures::DelayAfter(failures));
        return Answer(TokenAnswer::Refused);
    }
    mFailures.Succeeded(address);
    client.state = ClientProof::State::Proved;
    client.identity = *identity;
    DbgOutputA(2, "access token of %s accepted: identity %s\r\n", address.c_str(), identity->c_str());
    return Answer(TokenAnswer::Accepted);
}

}  // namespace norb::detail
