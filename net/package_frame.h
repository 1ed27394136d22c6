// One package as it goes on the wire, and the release of one received package.
#pragma once

#include <norb/net.h>

#include "platform/socket.h"

#include <stddef.h>
#include <stdio.h>

namespace norb::detail {

// The header in front of a body: tag, the process's match code, target, length.
tagSOCKETPACKAGEHEADER PackageHeader(int64_t target, uint32_t length);

// Header and body as they follow each other on the wire, sent straight from where they
// lie: no package is ever copied together just to be sent.
struct OutgoingPackage {
    const uint8_t* head;
    size_t headLength;
    const uint8_t* body;
    size_t bodyLength;

    size_t Total() const { return headLength + bodyLength; }
    // Sends at most `piece` bytes from `done` on; the result as SocketSend gives it.
    long SendFrom(SocketHandle s, size_t done, size_t piece) const;
    // Copies the bytes from `done` on to `out`.
    void CopyFrom(size_t done, uint8_t* out) const;
};

// Sends every byte, waiting while the socket is full, for up to 60 s in all; the first
// failing send ends it, logged as SendTCPPacket logs it.
bool SendWhole(SocketHandle s, const OutgoingPackage& package);

// Sends one package whose body is head followed by count bytes of the file from offset
// on, blocking as SendTCPPacket does. A send failure is logged as SendTCPPacket logs it.
enum class FilePackageSent { All, FileEndedEarly, Failed };
FilePackageSent SendTCPPacketWithFile(SocketHandle s, int64_t target, const void* head, uint32_t headLength, FILE* file,
                                      uint64_t offset, uint32_t count);

// Where the bytes of received packages come from: a socket, or the plaintext of a TLS
// session. Read never blocks.
class PackageBytes {
public:
    virtual ~PackageBytes() = default;
    // Up to length bytes into out: the count, 0 when none wait now, -1 when the
    // connection failed (logged).
    virtual long Read(uint8_t* out, uint32_t length) = 0;
    // Asked when the first Read of a receive gave nothing: 1 while the connection is
    // good, 0 when it has ended (logged).
    virtual int32_t Idle() = 0;
};

// RecvTCPPacket for the library's own receive paths: the body is one of the kept ones
// (net/package_body.h), which only ReleasePackage or GiveBackBody may release.
int32_t ReceivePackage(uint64_t sock, int32_t checkMatchCode, tagSOCKETPACKAGE& package);
// The same from any source: one step, as far as the bytes waiting now reach.
int32_t ReceivePackage(PackageBytes& bytes, int32_t checkMatchCode, tagSOCKETPACKAGE& package);
// Gives the body of a package from ReceivePackage back and zero-fills the record, ready
// for the next package.
void ReleasePackage(tagSOCKETPACKAGE& package);

}  // namespace norb::detail
