// SHA-256 from OpenSSL's libcrypto, on every platform.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

// Incremental SHA-256. Ok() is false when the system could not provide it; every call
// then does nothing and Finish fails.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool Ok() const { return mState != nullptr; }
    void Update(const void* data, size_t length);
    // The digest of everything given; false on failure. The object is spent afterwards.
    bool Finish(uint8_t digest[32]);

private:
    void* mState;
};

}  // namespace norb::detail
