/*
 * Builds and reads the proof and answer bodies of the token exchange. Both start with the magic
 * and version, written by PutU32 and verified by HasMagicAndVersion, then a third 32-bit word: the
 * token's length or the result. The parsers set their outputs only on success.
 */
#include "net/token_proof.h"

namespace norb::detail {

namespace {
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
bool HasMagicAndVersion(const uint8_t* body, uint32_t length, uint32_t head) {
    // The length test comes first so that the reads stay inside the body; head must be at least 8
    // for that.
    return body && length >= head && GetU32(body) == kTokenProofMagic && GetU32(body + 4) == kTokenProofVersion;
}
}  // namespace

std::vector<uint8_t> TokenProofBody(const std::string& secret) {
    std::vector<uint8_t> body;
    // With the full size reserved the vector does not reallocate, which would leave a copy of the
    // secret in freed memory.
    body.reserve(kTokenProofHeadLength + secret.size());
    PutU32(body, kTokenProofMagic);
    PutU32(body, kTokenProofVersion);
    PutU32(body, static_cast<uint32_t>(secret.size()));
    body.insert(body.end(), secret.begin(), secret.end());
    return body;
}

bool ParseTokenProof(const uint8_t* body, uint32_t length, const uint8_t** token, uint32_t* tokenLength) {
    if (!HasMagicAndVersion(body, length, kTokenProofHeadLength)) return false;
    const uint32_t n = GetU32(body + 8);
    // The announced length must match exactly: a 17-byte body has to say 5. The subtraction cannot
    // wrap, as length is at least the head by now.
    if (n > kMaxTokenLength || n != length - kTokenProofHeadLength) return false;
    *token = body + kTokenProofHeadLength;
    *tokenLength = n;
    return true;
}

std::vector<uint8_t> TokenAnswerBody(TokenAnswer answer) {
    std::vector<uint8_t> body;
    PutU32(body, kTokenProofMagic);
    PutU32(body, kTokenProofVersion);
    PutU32(body, static_cast<uint32_t>(answer));
    return body;
}

bool ParseTokenAnswer(const uint8_t* body, uint32_t length, TokenAnswer* answer) {
    if (length != kTokenAnswerLength || !HasMagicAndVersion(body, length, kTokenAnswerLength)) return false;
    const uint32_t v = GetU32(body + 8);
    // Relies on NotChecked being the highest result, so 4 and up are rejected.
    if (v > static_cast<uint32_t>(TokenAnswer::NotChecked)) return false;
    *answer = static_cast<TokenAnswer>(v);
    return true;
}

const char* TokenAnswerText(TokenAnswer answer) {
    switch (answer) {
    case TokenAnswer::Accepted: return "access token accepted by the server";
    case TokenAnswer::Refused: return "access token refused by the server";
    case TokenAnswer::Required: return "access token required by the server";
    case TokenAnswer::NotChecked: return "access token not checked: too many failures from this address, try later";
    }
    return "access token refused by the server";
}

}  // namespace norb::detail
