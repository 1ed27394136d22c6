// The access-token exchange on arbitrary bytes: what clients send before their proof is
// framed by the server's own package receive and handed to the server's gate, on a
// clock the input moves; each client the gate ends is followed by the next one from the
// same address, so failures pile up and proofs are held. No input may prove a token
// without its secret or reach past a body.
#include "net/package_frame.h"
#include "net/token_gate.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace norb::detail;

namespace {

constexpr char kSecret[] = "k3y";

int Waiting(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    SetSocketMaxPackageLength(1u << 16);
    Exchange x;
    const bool tokens = data[0] & 1;
    if (tokens) x.gate.AddToken("id", kSecret, strlen(kSecret));
    x.gate.SetTimeout(1000u * (data[0] >> 1));
    const size_t piece = data[1] % 32 + 1;
    data += 2, size -= 2;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    tagSOCKETPACKAGE p;
    memset(&p, 0, sizeof p);
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        if (write(fds[0], data + at, n) != static_cast<ssize_t>(n)) break;
        x.now += data[at] * 37u;  // time passes between the pieces as the input says
        x.Follow(x.gate.Tick(x.client, "peer", x.acceptedAt, x.now), "");
        bool framed = true;
        while (framed && Waiting(fds[1]) > 0) {
            framed = ReceivePackage(static_cast<uint64_t>(fds[1]), 0, p) != 0;
            if (!framed) break;
            if (!p.complete) continue;
            if (p.header.length != 0 && (!p.body || p.bodyBytes != p.header.length)) abort();
            const uint8_t* token = nullptr;
            uint32_t tokenLength = 0;
            std::string presented;
            if (ParseTokenProof(p.body, p.header.length, &token, &tokenLength)) {
                presented.assign(reinterpret_cast<const char*>(token), tokenLength);
            }
            if (x.client.state == ClientProof::State::Proved) {
                ReleasePackage(p);
                continue;
            }
            x.Follow(x.gate.Take(x.client, "peer", p.header.target, p.body, p.header.length, x.now), presented);
            ReleasePackage(p);
        }
        if (!framed) break;
    }
    ReleasePackage(p);
    close(fds[0]);
    close(fds[1]);
    return 0;
}
