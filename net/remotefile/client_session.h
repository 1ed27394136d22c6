// What a file client knows beyond the members its exported class has room for: the
// extensions its server offers (learnt once per connection) and the copies' low-speed
// limit (kept for the object's life). Keyed by the client object.
#pragma once

#include <stdint.h>

class CSocketFileClient;

namespace norb::detail {

// A copy gives up when it moves fewer than bytesPerSecond bytes a second over any stretch
// of seconds; 0 in either: off.
struct LowSpeedLimit {
    uint64_t bytesPerSecond = 0;
    uint32_t seconds = 0;
    bool On() const { return bytesPerSecond != 0 && seconds != 0; }
};

// False while the server of the present connection has not been asked.
bool KnownServerFeatures(const CSocketFileClient* client, uint32_t* features);
void RememberServerFeatures(const CSocketFileClient* client, uint32_t features);
// A new connection, or none: the server must be asked again.
void ForgetServerFeatures(const CSocketFileClient* client);

void SetLowSpeedLimit(const CSocketFileClient* client, const LowSpeedLimit& limit);
LowSpeedLimit GetLowSpeedLimit(const CSocketFileClient* client);

// The object is gone: everything about it.
void ForgetClient(const CSocketFileClient* client);

}  // namespace norb::detail
