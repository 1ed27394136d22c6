// The access-token exchange inside TLS. Before any other package the client sends one
// proof package, the server answers one: both carry a target that no other package
// uses, and little-endian bodies
//   proof:  magic, version, token length (32-bit each), the token's bytes
//   answer: magic, version, result (32-bit each)
// A client without a token proves an empty one, so that it learns at once whether the
// server wants one.
#pragma once

#include <norb/types.h>

#include <string>
#include <vector>

namespace norb::detail {

constexpr int64_t kTokenProofTarget = -5;
constexpr uint32_t kTokenProofMagic = 0xABCD70CEu;
constexpr uint32_t kTokenProofVersion = 1;
constexpr uint32_t kTokenProofHeadLength = 12;
constexpr uint32_t kTokenAnswerLength = 12;
// A longer token is no proof: the bound keeps what an unproved client may send small.
constexpr uint32_t kMaxTokenLength = 1024;

enum class TokenAnswer : uint32_t {
    Accepted = 0,
    Refused = 1,     // a token no one configured, or a malformed proof
    Required = 2,    // the client proved none, the server wants one
    NotChecked = 3,  // too many failures from the client's address: not checked in time
};

// A proof body; the caller wipes it (OPENSSL_cleanse) once it has gone out.
std::vector<uint8_t> TokenProofBody(const std::string& secret);
// The token inside a proof body, or false when the body is none of this version.
bool ParseTokenProof(const uint8_t* body, uint32_t length, const uint8_t** token, uint32_t* tokenLength);

std::vector<uint8_t> TokenAnswerBody(TokenAnswer answer);
// false for a body that is no answer of this version.
bool ParseTokenAnswer(const uint8_t* body, uint32_t length, TokenAnswer* answer);
// The failure a client reports for an answer other than Accepted.
const char* TokenAnswerText(TokenAnswer answer);

}  // namespace norb::detail
