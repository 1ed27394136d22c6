// BCryptGenRandom with the system's preferred generator.
#include "platform/secure_random.h"

#include <windows.h>
#include <bcrypt.h>

namespace norb::detail {

// Fills the buffer in pieces of at most 0x40000000 bytes, as BCryptGenRandom takes a ULONG length;
// on failure, pieces already written stay, and length 0 succeeds.
bool SecureRandomBytes(void* data, size_t length) {
    auto* out = static_cast<UCHAR*>(data);
    while (length > 0) {
        ULONG piece = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
        if (BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
        out += piece;
        length -= piece;
    }
    return true;
}

}  // namespace norb::detail
