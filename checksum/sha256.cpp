/*
 * Wraps one OpenSSL digest context behind an opaque pointer: the constructor sets it up, updates
 * feed it and the final call closes it.
 */
#include "checksum/sha256.h"

#include <openssl/evp.h>

namespace norb::detail {

Sha256::Sha256() : mState(EVP_MD_CTX_new()) {
    if (mState && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(mState), EVP_sha256(), nullptr) != 1) {
        // Null is the one mark of failure, so a context that did not initialise is not kept.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(mState));
        mState = nullptr;
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(mState)); }

void Sha256::Update(const void* data, size_t length) {
    if (mState) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(mState), data, length);
}

bool Sha256::Finish(uint8_t digest[32]) {
    unsigned int size = 0;
    return mState && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(mState), digest, &size) == 1 && size == 32;
}

}  // namespace norb::detail
