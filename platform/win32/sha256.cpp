#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace norb::detail {

namespace {

struct BcryptHash {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~BcryptHash() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

}  // namespace

Sha256::Sha256() : mState(nullptr) {
    auto* state = new BcryptHash;
    if (BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
        BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0) == 0) {
        mState = state;
    } else {
        delete state;
    }
}

Sha256::~Sha256() { delete static_cast<BcryptHash*>(mState); }

void Sha256::Update(const void* data, size_t length) {
    const UCHAR* bytes = static_cast<const UCHAR*>(data);
    // BCryptHashData takes at most 4 GiB at a time.
    while (mState && length > 0) {
        const ULONG piece = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
        BCryptHashData(static_cast<BcryptHash*>(mState)->hash, const_cast<UCHAR*>(bytes), piece, 0);
        bytes += piece;
        length -= piece;
    }
}

bool Sha256::Finish(uint8_t digest[32]) {
    return mState && BCryptFinishHash(static_cast<BcryptHash*>(mState)->hash, digest, 32, 0) == 0;
}

}  // namespace norb::detail
