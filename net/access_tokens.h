// The access tokens a server takes: each secret is kept only as its SHA-256 digest, and
// a presented secret is compared with every one of them in constant time, so that
// neither the answer's timing nor the secrets' lengths tell anything.
#pragma once

#include <norb/types.h>

#include <array>
#include <string>
#include <vector>

namespace norb::detail {

using TokenDigest = std::array<uint8_t, 32>;

// SHA-256 of the bytes.
TokenDigest DigestOfToken(const void* secret, size_t length);

class AccessTokens {
public:
    // false for an empty identity or secret.
    bool Add(const std::string& identity, const void* secret, size_t length);
    bool Empty() const { return mTokens.empty(); }
    // The identity of the token whose digest this is, null for none. Every token is
    // compared, whichever matches.
    const std::string* Match(const TokenDigest& presented) const;

private:
    struct Token {
        std::string identity;
        TokenDigest digest;
    };
    std::vector<Token> mTokens;
};

}  // namespace norb::detail
