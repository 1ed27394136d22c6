// Stamped message bodies: every body says who sent it, how it was addressed and to
// whom, carries a sequence number, and ends its stamp with a CRC-32 over the stamp
// and the payload, so that a receiver can tell a corrupted, misrouted or reordered
// delivery from a good one.
#pragma once

#include <norb/checksum.h>

#include <string.h>

#include <cstdint>
#include <vector>

namespace stress {

constexpr uint32_t kStampMagic = 0x5254534Eu;  // "NSTR"
constexpr int32_t kDirect = 1;                 // addressed to one client by its server-side socket

#pragma pack(push, 4)
struct Stamp {
    uint32_t magic;
    uint32_t sender;    // the sending peer's id
    uint32_t receiver;  // the intended receiver's id for kDirect, else 0
    int32_t kind;       // SOCKET_TARGET_ALL, _OTHERS, _SERVER or kDirect
    uint64_t sequence;  // per sender, rising
    uint32_t payloadLength;
    uint32_t crc;  // over the stamp (this field zero) and the payload
};
#pragma pack(pop)
static_assert(sizeof(Stamp) == 32, "stamp layout");

inline uint32_t StampCrc(const Stamp& s, const uint8_t* payload, uint32_t length) {
    Stamp copy = s;
    copy.crc = 0;
    CCRC32 crc;
    crc.AppendData(&copy, sizeof copy);
    if (length) crc.AppendData(payload, static_cast<int32_t>(length));
    return crc.GetResult();
}

// A body with the stamp and a payload of the given length drawn from the generator.
template <class Rng>
std::vector<uint8_t> MakeStamped(Rng& rng, uint32_t sender, uint32_t receiver, int32_t kind, uint64_t sequence,
                                 uint32_t payloadLength) {
    std::vector<uint8_t> body(sizeof(Stamp) + payloadLength);
    for (uint32_t i = 0; i < payloadLength; ++i) body[sizeof(Stamp) + i] = static_cast<uint8_t>(rng());
    Stamp s{kStampMagic, sender, receiver, kind, sequence, payloadLength, 0};
    s.crc = StampCrc(s, body.data() + sizeof(Stamp), payloadLength);
    memcpy(body.data(), &s, sizeof s);
    return body;
}

// True when the body is a whole, unchanged stamped body; the stamp goes to *out.
inline bool ReadStamped(const uint8_t* data, int32_t length, Stamp* out) {
    if (!data || length < static_cast<int32_t>(sizeof(Stamp))) return false;
    memcpy(out, data, sizeof *out);
    if (out->magic != kStampMagic) return false;
    if (static_cast<uint64_t>(length) != sizeof(Stamp) + out->payloadLength) return false;
    return StampCrc(*out, data + sizeof(Stamp), out->payloadLength) == out->crc;
}

}  // namespace stress
