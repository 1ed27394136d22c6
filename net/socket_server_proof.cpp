// The server's part of the access-token exchange: until a TLS client has proved a token,
// only its proof is taken, nothing of it is queued, dispatched or relayed, and it hears
// nothing but the answer.
#include <norb/net.h>

#include "net/socket_server_state.h"
#include "net/token_gate.h"

#include <string.h>

#include <vector>

using namespace norb::detail;

namespace {
// Largest package a client may send before its proof was accepted: the proof itself.
constexpr uint32_t kMaxProofPackage = kTokenProofHeadLength + kMaxTokenLength;
}  // namespace

bool CSocketServer::PassesGate(ServerClient& c) {
    tagSOCKETPACKAGE& p = c.info.package;
    if (mpState->gate.WantsProof() && p.headerBytes == sizeof p.header && p.header.length > kMaxProofPackage) {
        DbgOutputA(3, "socket %d closed: a package of %u bytes before its access token proof\r\n",
                   static_cast<int>(c.info.socket), p.header.length);
        ForgetPackage(c);
        Drop(c);
        return false;
    }
    if (!p.complete) return true;
    const GateStep step =
        mpState->gate.Take(c.proof, c.info.address.GetString(), p.header.target, p.body, p.header.length, MS_GetTime());
    if (step.action == GateStep::Action::Pass) return true;
    ForgetPackage(c);
    FollowGate(c, step);
    return false;
}

void CSocketServer::CheckPendingClients() {
    const uint32_t now = MS_GetTime();
    TokenGate& gate = mpState->gate;
    mpState->index.ForEach([&](ServerClient& c) {
        const bool ready = c.stage == ClientStage::Ready;
        if (c.info.closing || (ready && c.proof.state == ClientProof::State::Proved)) return;
        if (ready) {
            FollowGate(c, gate.Tick(c.proof, c.info.address.GetString(), c.acceptedAt, now));
        } else if (now - c.acceptedAt >= gate.Timeout()) {
            DbgOutputA(3, "%s:%u closed: its TLS handshake did not finish within %u ms\r\n", c.info.address.GetString(),
                       static_cast<unsigned>(c.info.port), gate.Timeout());
            Drop(c);
        }
    });
}

void CSocketServer::FollowGate(ServerClient& c, const GateStep& step) {
    switch (step.action) {
    case GateStep::Action::Pass:
    case GateStep::Action::Keep: break;
    case GateStep::Action::Close: Drop(c); break;
    case GateStep::Action::Answer: {
        // A refused client goes once its answer has: nothing else is ever sent to it.
        c.closeWhenSent = step.answer != TokenAnswer::Accepted;
        const std::vector<uint8_t> body = TokenAnswerBody(step.answer);
        SendPackage(c, kTokenProofTarget, body.data(), body.size());
        break;
    }
    }
}

int32_t CTCPSocketServer::AddAccessToken(const char* identity, const char* secret) {
    if (!identity || !secret) return 0;
    CAutoBaseLock clients(&mClientLock);
    return mpState->gate.AddToken(identity, secret, strlen(secret)) ? 1 : 0;
}

void CTCPSocketServer::SetAuthTimeout(uint32_t ms) {
    CAutoBaseLock clients(&mClientLock);
    mpState->gate.SetTimeout(ms);
}

int32_t CTCPSocketServer::GetClientIdentity_Locked(uint64_t clientSocket, CBaseStringA& identity) {
    const ServerClient* c = mpState->index.Find(clientSocket);
    if (!c) return 0;
    identity.Set(c->proof.identity.c_str());
    return 1;
}
