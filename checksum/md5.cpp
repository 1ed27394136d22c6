// MD5 message digest (RFC 1321), incremental; digest() leaves the message open.
#include <norb/checksum.h>

#include <string.h>

namespace {

// Computes an MD5 digest over data that arrives in pieces of varying length. update() counts the
// message in bits, tops up the 64-byte mBuffer and sends full blocks through transform(), which
// mixes them into mState. digest() calls final(), which runs the padding and the length through
// the same update() path, writes mDigest and then puts state, count and buffer back. mFinished
// marks mDigest as current and spares a repeated digest() the work; update() and reset() clear it.
inline uint32_t Rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// memcpy lets p have any alignment, which is needed because update() passes addresses inside the
// caller's data. Bytes 01 02 03 04 give 0x04030201 on either byte order.
inline uint32_t LoadLE32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The four round functions are written so that the part not depending on b, the value just
// produced, can be computed while b is still in flight: MD5 is bound by that dependency chain.
#define NORB_MD5_F(a, b, c, d, x, s, k)           \
    a += (x) + (k) + ((d) ^ ((b) & ((c) ^ (d)))); \
    a = Rotl(a, s) + (b)
// The masks c & ~d and b & d share no set bit, so adding them in turn gives the same sum as adding
// their OR. Like its siblings it expands to several statements and can't be the unbraced body of
// an if.
#define NORB_MD5_G(a, b, c, d, x, s, k) \
    a += (x) + (k) + ((c) & ~(d));      \
    a += (b) & (d);                     \
    a = Rotl(a, s) + (b)
#define NORB_MD5_H(a, b, c, d, x, s, k) \
    a += (x) + (k) + ((c) ^ (d) ^ (b)); \
    a = Rotl(a, s) + (b)
#define NORB_MD5_I(a, b, c, d, x, s, k)    \
    a += (x) + (k) + ((c) ^ ((b) | ~(d))); \
    a = Rotl(a, s) + (b)

}  // namespace

// Needs 64 readable bytes and works on copies, so mState keeps the old values until they are added
// in at the end. Each step overwrites its first argument only; rotating the argument order from a
// to d, c and b takes the place of moving the four values around.
void MD5::transform(const uint8_t block[64]) {
    uint32_t x[16];
    decode(block, x, 64);
    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];

    NORB_MD5_F(a, b, c, d, x[0], 7, 0xd76aa478u);
    NORB_MD5_F(d, a, b, c, x[1], 12, 0xe8c7b756u);
    NORB_MD5_F(c, d, a, b, x[2], 17, 0x242070dbu);
    NORB_MD5_F(b, c, d, a, x[3], 22, 0xc1bdceeeu);
    NORB_MD5_F(a, b, c, d, x[4], 7, 0xf57c0fafu);
    NORB_MD5_F(d, a, b, c, x[5], 12, 0x4787c62au);
    NORB_MD5_F(c, d, a, b, x[6], 17, 0xa8304613u);
    NORB_MD5_F(b, c, d, a, x[7], 22, 0xfd469501u);
    NORB_MD5_F(a, b, c, d, x[8], 7, 0x698098d8u);
    NORB_MD5_F(d, a, b, c, x[9], 12, 0x8b44f7afu);
    NORB_MD5_F(c, d, a, b, x[10], 17, 0xffff5bb1u);
    NORB_MD5_F(b, c, d, a, x[11], 22, 0x895cd7beu);
    NORB_MD5_F(a, b, c, d, x[12], 7, 0x6b901122u);
    NORB_MD5_F(d, a, b, c, x[13], 12, 0xfd987193u);
    NORB_MD5_F(c, d, a, b, x[14], 17, 0xa679438eu);
    NORB_MD5_F(b, c, d, a, x[15], 22, 0x49b40821u);

    NORB_MD5_G(a, b, c, d, x[1], 5, 0xf61e2562u);
    NORB_MD5_G(d, a, b, c, x[6], 9, 0xc040b340u);
    NORB_MD5_G(c, d, a, b, x[11], 14, 0x265e5a51u);
    NORB_MD5_G(b, c, d, a, x[0], 20, 0xe9b6c7aau);
    NORB_MD5_G(a, b, c, d, x[5], 5, 0xd62f105du);
    NORB_MD5_G(d, a, b, c, x[10], 9, 0x02441453u);
    NORB_MD5_G(c, d, a, b, x[15], 14, 0xd8a1e681u);
    NORB_MD5_G(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    NORB_MD5_G(a, b, c, d, x[9], 5, 0x21e1cde6u);
    NORB_MD5_G(d, a, b, c, x[14], 9, 0xc33707d6u);
    NORB_MD5_G(c, d, a, b, x[3], 14, 0xf4d50d87u);
    NORB_MD5_G(b, c, d, a, x[8], 20, 0x455a14edu);
    NORB_MD5_G(a, b, c, d, x[13], 5, 0xa9e3e905u);
    NORB_MD5_G(d, a, b, c, x[2], 9, 0xfcefa3f8u);
    NORB_MD5_G(c, d, a, b, x[7], 14, 0x676f02d9u);
    NORB_MD5_G(b, c, d, a, x[12], 20, 0x8d2a4c8au);

    NORB_MD5_H(a, b, c, d, x[5], 4, 0xfffa3942u);
    NORB_MD5_H(d, a, b, c, x[8], 11, 0x8771f681u);
    NORB_MD5_H(c, d, a, b, x[11], 16, 0x6d9d6122u);
    NORB_MD5_H(b, c, d, a, x[14], 23, 0xfde5380cu);
    NORB_MD5_H(a, b, c, d, x[1], 4, 0xa4beea44u);
    NORB_MD5_H(d, a, b, c, x[4], 11, 0x4bdecfa9u);
    NORB_MD5_H(c, d, a, b, x[7], 16, 0xf6bb4b60u);
    NORB_MD5_H(b, c, d, a, x[10], 23, 0xbebfbc70u);
    NORB_MD5_H(a, b, c, d, x[13], 4, 0x289b7ec6u);
    NORB_MD5_H(d, a, b, c, x[0], 11, 0xeaa127fau);
    NORB_MD5_H(c, d, a, b, x[3], 16, 0xd4ef3085u);
    NORB_MD5_H(b, c, d, a, x[6], 23, 0x04881d05u);
    NORB_MD5_H(a, b, c, d, x[9], 4, 0xd9d4d039u);
    NORB_MD5_H(d, a, b, c, x[12], 11, 0xe6db99e5u);
    NORB_MD5_H(c, d, a, b, x[15], 16, 0x1fa27cf8u);
    NORB_MD5_H(b, c, d, a, x[2], 23, 0xc4ac5665u);

    NORB_MD5_I(a, b, c, d, x[0], 6, 0xf4292244u);
    NORB_MD5_I(d, a, b, c, x[7], 10, 0x432aff97u);
    NORB_MD5_I(c, d, a, b, x[14], 15, 0xab9423a7u);
    NORB_MD5_I(b, c, d, a, x[5], 21, 0xfc93a039u);
    NORB_MD5_I(a, b, c, d, x[12], 6, 0x655b59c3u);
    NORB_MD5_I(d, a, b, c, x[3], 10, 0x8f0ccc92u);
    NORB_MD5_I(c, d, a, b, x[10], 15, 0xffeff47du);
    NORB_MD5_I(b, c, d, a, x[1], 21, 0x85845dd1u);
    NORB_MD5_I(a, b, c, d, x[8], 6, 0x6fa87e4fu);
    NORB_MD5_I(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    NORB_MD5_I(c, d, a, b, x[6], 15, 0xa3014314u);
    NORB_MD5_I(b, c, d, a, x[13], 21, 0x4e0811a1u);
    NORB_MD5_I(a, b, c, d, x[4], 6, 0xf7537e82u);
    NORB_MD5_I(d, a, b, c, x[11], 10, 0xbd3af235u);
    NORB_MD5_I(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    NORB_MD5_I(b, c, d, a, x[9], 21, 0xeb86d391u);

    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

#undef NORB_MD5_F
#undef NORB_MD5_G
#undef NORB_MD5_H
#undef NORB_MD5_I

// The language zeroes the 63 bytes not given, so this covers the longest padding final() asks for:
// 64 bytes, at index 56.
const uint8_t MD5::PADDING[64] = {0x80};
const char MD5::HEX[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

MD5::MD5() { reset(); }

MD5::MD5(const void* input, size_t length) {
    reset();
    update(input, length);
}

void MD5::reset() {
    mState[0] = 0x67452301u;
    mState[1] = 0xefcdab89u;
    mState[2] = 0x98badcfeu;
    mState[3] = 0x10325476u;
    mCount[0] = mCount[1] = 0;
    mFinished = false;
}

void MD5::update(const void* input, size_t length) {
    mFinished = false;
    if (length == 0 || !input) return;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    // The fill level of mBuffer is derived from the bit count: 100 bytes are 800 bits, 800 >> 3 is
    // 100, and 100 & 0x3F leaves 36. It must be read before the count moves on.
    size_t index = (mCount[0] >> 3) & 0x3F;

    // 64-bit bit count in two words, low first.
    const uint32_t addLow = static_cast<uint32_t>(length << 3);
    mCount[0] += addLow;
    // An unsigned sum smaller than its addend has wrapped: 0xFFFFFFF8 plus 16 gives 8, so one is
    // carried.
    if (mCount[0] < addLow) ++mCount[1];
    // Adds the bits of the length that the shift by 3 pushed out of the low word.
    mCount[1] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 29);

    const size_t partLen = 64 - index;
    size_t i = 0;
    if (length >= partLen) {
        memcpy(mBuffer + index, in, partLen);
        transform(mBuffer);
        // Whole blocks straight from the caller's memory.
        for (i = partLen; i + 64 <= length; i += 64) transform(in + i);
        index = 0;
    }
    // The rest fits: either the input was too short to fill the block and i is 0, or whole blocks
    // were taken, index is 0 and fewer than 64 bytes remain.
    memcpy(mBuffer + index, in + i, length - i);
}

const uint8_t* MD5::digest() {
    if (!mFinished) {
        final();
        // Set after final() returns, because the update() calls inside final() clear the flag.
        mFinished = true;
    }
    // Points to the object's own 16 bytes, which a digest() after further input overwrites.
    return mDigest;
}

void MD5::final() {
    // Pad and close a copy, so that the message can go on after this digest.
    const uint32_t savedState[4] = {mState[0], mState[1], mState[2], mState[3]};
    const uint32_t savedCount[2] = {mCount[0], mCount[1]};
    uint8_t savedBuffer[64];
    memcpy(savedBuffer, mBuffer, sizeof savedBuffer);

    uint8_t bits[8];
    // Encoded before the padding goes in, since update() counts padding as message bits too.
    encode(mCount, bits, 8);
    const size_t index = (mCount[0] >> 3) & 0x3F;
    // Padding stops 8 bytes short of a block end to leave room for the length. At index 3 it takes
    // 53 bytes to reach 56; at index 60 the length no longer fits, so 60 bytes run on to 120 in
    // the next block.
    const size_t padLen = (index < 56) ? (56 - index) : (120 - index);
    update(PADDING, padLen);
    update(bits, 8);
    encode(mState, mDigest, 16);

    memcpy(mState, savedState, sizeof mState);
    memcpy(mCount, savedCount, sizeof mCount);
    memcpy(mBuffer, savedBuffer, sizeof mBuffer);
}

void MD5::encode(const uint32_t* input, uint8_t* output, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        output[j] = static_cast<uint8_t>(input[i]);
        output[j + 1] = static_cast<uint8_t>(input[i] >> 8);
        output[j + 2] = static_cast<uint8_t>(input[i] >> 16);
        output[j + 3] = static_cast<uint8_t>(input[i] >> 24);
    }
}

void MD5::decode(const uint8_t* input, uint32_t* output, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) output[i] = LoadLE32(input + j);
}
