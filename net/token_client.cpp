/*
 * Keeps a secret in memory that is wiped after use, and runs the client's one-round token
 * exchange: one proof package out, one answer back. ProveAccessToken reaches the connection only
 * through the link's two functions.
 */
#include "net/token_client.h"

#include "net/package_frame.h"
#include "net/token_proof.h"
#include "platform/last_error.h"

#include <openssl/crypto.h>

#include <vector>

namespace norb::detail {

void SecretText::Set(const char* secret) {
    // The old secret is wiped first, because assigning could free its buffer with the text still
    // in it.
    Wipe();
    if (secret) mText.assign(secret);
}

void SecretText::Wipe() {
    // Must precede clear(), which sets the length to 0 but leaves the bytes.
    if (!mText.empty()) OPENSSL_cleanse(&mText[0], mText.size());
    mText.clear();
}

namespace {
bool Fail(const char* reason) {
    DbgOutputA(4, "%s\r\n", reason);
    return RecordFailure(NORB_ERROR_TLS, reason);
}
}  // namespace

bool ProveAccessToken(const PackageLink& link, const std::string& secret, uint32_t deadline) {
    std::vector<uint8_t> proof = TokenProofBody(secret);
    const bool sent = link.send(kTokenProofTarget, proof.data(), proof.size());
    // Wiped before the result is looked at, so a failed send leaves no proof behind either.
    OPENSSL_cleanse(proof.data(), proof.size());
    if (!sent) return Fail("access token: the connection failed before the proof went out");
    tagSOCKETPACKAGE answer{};
    const bool received = link.receive(answer, deadline);
    TokenAnswer result = TokenAnswer::Refused;
    const bool understood = received && answer.header.target == kTokenProofTarget &&
                            ParseTokenAnswer(answer.body, answer.header.length, &result);
    // Released once parsed and before any return, so no outcome keeps the package.
    ReleasePackage(answer);
    if (!received) return Fail("access token: no answer from the server within the connect time-out");
    if (!understood) return Fail("access token: the server answered the proof with something else");
    if (result != TokenAnswer::Accepted) return Fail(TokenAnswerText(result));
    return true;
}

}  // namespace norb::detail
