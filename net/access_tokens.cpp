#include "net/access_tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

namespace norb::detail {

TokenDigest DigestOfToken(const void* secret, size_t length) {
    TokenDigest digest{};
    unsigned int size = 0;
    // SHA-256 of a buffer in memory fails only when OpenSSL cannot allocate.
    if (!EVP_Digest(secret, length, digest.data(), &size, EVP_sha256(), nullptr)) throw std::bad_alloc();
    return digest;
}

bool AccessTokens::Add(const std::string& identity, const void* secret, size_t length) {
    if (identity.empty() || !secret || length == 0) return false;
    mTokens.push_back(Token{identity, DigestOfToken(secret, length)});
    return true;
}

const std::string* AccessTokens::Match(const TokenDigest& presented) const {
    const std::string* found = nullptr;
    for (const Token& token : mTokens) {
        const bool same = CRYPTO_memcmp(token.digest.data(), presented.data(), presented.size()) == 0;
        // Two tokens with one secret: the first added wins, as it would by name.
        if (same && !found) found = &token.identity;
    }
    return found;
}

}  // namespace norb::detail
