// The access-token exchange inside TLS on arbitrary bytes. A client and a server session
// (the library's own, over a local stream pair, with a certificate made once) finish
// their handshake; then the input goes through the client's session as plaintext, and
// some of its pieces straight into the record stream, to the server's package receive
// and its token gate, on a clock the input moves. Each client the gate ends is followed
// by the next one from the same address, so failures pile up and proofs are held. No
// input may prove a token without its secret or reach past a body.
#include <norb/net.h>

#include "net/package_frame.h"
#include "net/tls_context.h"
#include "net/tls_package_io.h"
#include "net/tls_session.h"
#include "net/token_gate.h"

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

using namespace norb::detail;

namespace {

constexpr char kSecret[] = "k3y";

struct Contexts {
    TlsContext server;
    TlsContext client;
};

// One certificate for the whole run: a handshake per input is cost enough.
const Contexts& TheContexts() {
    static Contexts* contexts = [] {
        char folder[] = "/tmp/norb_fuzz_tls_XXXXXX";
        if (!mkdtemp(folder)) abort();
        const std::string cert = std::string(folder) + "/cert.pem", key = std::string(folder) + "/key.pem";
        if (!TlsMakeSelfSignedCertificate(cert.c_str(), key.c_str(), "fuzz")) abort();
        std::string why;
        auto* made =
            new Contexts{NewTlsServerContext(cert.c_str(), key.c_str(), &why), NewTlsClientContext(nullptr, &why)};
        unlink(cert.c_str());
        unlink(key.c_str());
        rmdir(folder);
        if (!made->server || !made->client) abort();
        return made;
    }();
    return *contexts;
}

// Both ends over one local stream pair: fd[0] the client's, fd[1] the server's.
struct Tunnel {
    int fd[2] = {-1, -1};
    std::unique_ptr<TlsSession> client, server;

    bool Open() {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) return false;
        for (int f : fd) fcntl(f, F_SETFL, fcntl(f, F_GETFL) | O_NONBLOCK);
        client.reset(TlsSession::NewClient(TheContexts().client.get(), "fuzz", false));
        server.reset(TlsSession::NewServer(TheContexts().server.get()));
        return client && server;
    }
    ~Tunnel() {
        for (int f : fd) {
            if (f >= 0) close(f);
        }
    }
    static void Send(TlsSession& from, int to) {
        const uint8_t* at = nullptr;
        while (size_t n = from.Output(&at)) {
            if (write(to, at, n) != static_cast<ssize_t>(n)) abort();
            from.OutputTaken(n);
        }
    }
    bool Handshake() {
        for (int round = 0; round < 8; ++round) {
            const TlsSession::Handshake c = client->ContinueHandshake();
            Send(*client, fd[0]);
            if (!server->ReadFromSocket(fd[1])) return false;
            const TlsSession::Handshake s =
                server->HandshakeDone() ? TlsSession::Handshake::Done : server->ContinueHandshake();
            Send(*server, fd[1]);
            if (!client->ReadFromSocket(fd[0])) return false;
            if (c == TlsSession::Handshake::Failed || s == TlsSession::Handshake::Failed) return false;
            if (c == TlsSession::Handshake::Done && s == TlsSession::Handshake::Done) return true;
        }
        return false;
    }
    // As plaintext through the client's session, or raw into the record stream.
    bool Carry(const uint8_t* data, size_t length, bool raw) {
        if (raw) return write(fd[0], data, length) == static_cast<ssize_t>(length);
        for (size_t done = 0; done < length;) {
            const long n = client->Write(data + done, length - done);
            if (n < 0) return false;
            done += static_cast<size_t>(n);
            Send(*client, fd[0]);
        }
        return true;
    }
};

struct Exchange {
    TokenGate gate;
    ClientProof client;
    uint32_t acceptedAt = 0;
    uint32_t now = 0;

    void Follow(const GateStep& step, const std::string& presented) {
        if (step.action == GateStep::Action::Close ||
            (step.action == GateStep::Action::Answer && step.answer != TokenAnswer::Accepted)) {
            client = ClientProof{};
            acceptedAt = now;
            return;
        }
        if (step.action != GateStep::Action::Answer) return;
        // Accepted: the secret was presented, or no proof was asked for.
        if (gate.WantsProof() && (presented != kSecret || client.identity != "id")) abort();
        if (client.state != ClientProof::State::Proved) abort();
    }
    // The package the server's receive completed.
    void Take(tagSOCKETPACKAGE& p) {
        if (p.header.length != 0 && (!p.body || p.bodyBytes != p.header.length)) abort();
        if (client.state == ClientProof::State::Proved) return;
        const uint8_t* token = nullptr;
        uint32_t tokenLength = 0;
        std::string presented;
        if (ParseTokenProof(p.body, p.header.length, &token, &tokenLength)) {
            presented.assign(reinterpret_cast<const char*>(token), tokenLength);
        }
        Follow(gate.Take(client, "peer", p.header.target, p.body, p.header.length, now), presented);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    SetSocketMaxPackageLength(1u << 16);
    Exchange x;
    if (data[0] & 1) x.gate.AddToken("id", kSecret, strlen(kSecret));
    x.gate.SetTimeout(1000u * (data[0] >> 1));
    const size_t piece = data[1] % 32 + 1;
    const unsigned rawEvery = data[2];  // 0: nothing raw
    data += 3, size -= 3;
    Tunnel t;
    if (!t.Open()) return 0;
    if (!t.Handshake()) abort();  // two sessions of the library always agree
    tagSOCKETPACKAGE p;
    memset(&p, 0, sizeof p);
    unsigned pieces = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        const bool raw = rawEvery != 0 && ++pieces % rawEvery == 0;
        if (!t.Carry(data + at, n, raw) || !t.server->ReadFromSocket(t.fd[1])) break;
        x.now += data[at] * 37u;  // time passes between the pieces as the input says
        x.Follow(x.gate.Tick(x.client, "peer", x.acceptedAt, x.now), "");
        TlsPackageBytes bytes(*t.server);
        bool framed = true;
        while (framed && !bytes.Drained()) {
            framed = ReceivePackage(bytes, 0, p) != 0;
            if (framed && p.complete) {
                x.Take(p);
                ReleasePackage(p);
            }
        }
        if (!framed) break;
    }
    ReleasePackage(p);
    return 0;
}
