// Package framing on arbitrary bytes: what a peer sends goes through a local stream
// pair in pieces of fuzzer-chosen sizes, and RecvTCPPacket must assemble whole packages
// whose bodies match their headers, or fail the connection, never read or write outside
// the record. The first byte picks the piece size, whether the bodies are the library's kept
// ones (its own receive paths) or new ones (RecvTCPPacket's callers), and whether a match
// code is set that every header must carry.
#include <norb/net.h>

#include "net/package_frame.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int Waiting(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

constexpr uint32_t kMatchCode = 0x4E4F5242;

int32_t Receive(int fd, bool kept, tagSOCKETPACKAGE* p) {
    const uint64_t sock = static_cast<uint64_t>(fd);
    return kept ? norb::detail::ReceivePackage(sock, 1, *p) : RecvTCPPacket(sock, 1, p);
}

void Release(bool kept, tagSOCKETPACKAGE* p) {
    if (kept) {
        norb::detail::ReleasePackage(*p);
    } else {
        delete[] p->body;
        memset(p, 0, sizeof *p);
    }
}

// Receives all that is waiting; false once the connection has failed.
bool Drain(int fd, bool kept, tagSOCKETPACKAGE* p) {
    while (Waiting(fd) > 0) {
        if (!Receive(fd, kept, p)) return false;
        if (p->complete) {
            if (p->header.length != 0 && (!p->body || p->bodyBytes != p->header.length)) abort();
            if (GetSocketMatchCode() != 0 && p->header.matchCode != kMatchCode) abort();
            Release(kept, p);
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Bodies above 1 MiB fail the connection, so that no input costs much memory.
    SetSocketMaxPackageLength(1u << 20);
    const size_t piece = data[0] % 32 + 1;
    const bool kept = data[0] & 0x20;
    SetSocketMatchCode(data[0] & 0x40 ? kMatchCode : 0);
    ++data, --size;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    tagSOCKETPACKAGE p;
    memset(&p, 0, sizeof p);
    bool alive = true;
    for (size_t at = 0; alive && at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        if (write(fds[0], data + at, n) != static_cast<ssize_t>(n)) break;
        alive = Drain(fds[1], kept, &p);
    }
    if (alive) {
        // The peer hangs up in the middle of whatever it was sending.
        shutdown(fds[0], SHUT_RDWR);
        Receive(fds[1], kept, &p);
    }
    Release(kept, &p);
    close(fds[0]);
    close(fds[1]);
    return 0;
}
