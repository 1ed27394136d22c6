// getrandom(2), retried when a signal cuts it short.
#include "platform/secure_random.h"

#include <errno.h>
#include <sys/random.h>

namespace norb::detail {

bool SecureRandomBytes(void* data, size_t length) {
    auto* out = static_cast<uint8_t*>(data);
    while (length > 0) {
        ssize_t n = getrandom(out, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace norb::detail
