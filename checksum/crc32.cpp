// CRC-32 engine: right-shift update, optional bit reversal of input bytes and of the result.
//
// With input reversal the rule is r = (r >> 8) ^ T[(r ^ reverse-8(b)) & 0xFF] over the reflected
// table T. Keeping the register with the bits of each of its bytes reversed, s = B(r), turns that
// into the plain rule s = (s >> 8) ^ U[(s ^ b) & 0xFF] with U[x] = B(T[reverse-8(x)]), which is
// bswap32 of the MSB-first entry N(x). So both settings fold raw input bytes through one
// slicing routine, and the register is converted only on the way in and out.
//
// That form is the MSB-first CRC of poly, so where the processor can, long inputs are folded
// by carry-less multiplication first and the tables finish the last bytes.
#include <norb/checksum.h>

#include "checksum/crc_clmul.h"
#include "checksum/crc_slicing.h"

namespace {

using norb::detail::Reverse32;

// MSB-first table entry: x << 24 shifted left 8 times through poly.
uint32_t Msb(uint32_t poly, uint32_t x) {
    uint32_t v = x << 24;
    for (int k = 0; k < 8; ++k) v = (v & 0x80000000u) ? (v << 1) ^ poly : v << 1;
    return v;
}

// Inputs at least this long are worth folding by carry-less multiplication.
const size_t kClmulThreshold = 128;

// Bit order reversed inside each byte, bytes in place.
uint32_t ByteBitsReversed(uint32_t v) { return __builtin_bswap32(Reverse32(v)); }

}  // namespace

CCRC32::CCRC32() { SetPolyParameter(0x04C11DB7u, 0xFFFFFFFFu, 0x00000000u, 1, 1); }

CCRC32::~CCRC32() = default;

void CCRC32::SetPolyParameter(uint32_t poly, uint32_t init, uint32_t xorOut, int32_t reverseInput,
                              int32_t reverseOutput) {
    mCurrent = mInitial = init;
    mReverseInput = reverseInput;
    mReverseOutput = reverseOutput;
    mXorOut = xorOut;
    mFold[0] = norb::detail::PowerModX(poly, 128);
    mFold[1] = norb::detail::PowerModX(poly, 192);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t n = Msb(poly, i);
        mTable[0][i] = reverseInput ? __builtin_bswap32(n) : n;
    }
    norb::detail::BuildRightSlices<uint32_t, kSlices>(mTable);
}

void CCRC32::AppendData(const void* data, int32_t length) {
    if (!data || length <= 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t n = static_cast<size_t>(length);
    if (mReverseInput) {
        uint32_t s = ByteBitsReversed(mCurrent);
        size_t done = 0;
        if (n >= kClmulThreshold) {
            // The MSB-first register is bswap32(s); the folded block restarts from zero.
            uint8_t folded[16];
            done = norb::detail::FoldClmul(mFold[0], mFold[1], __builtin_bswap32(s), bytes, n,
                                           folded);
            if (done) s = norb::detail::FoldRight<uint32_t, kSlices>(mTable, 0, folded, 16);
        }
        s = norb::detail::FoldRight<uint32_t, kSlices>(mTable, s, bytes + done, n - done);
        mCurrent = ByteBitsReversed(s);
    } else {
        mCurrent = norb::detail::FoldRight<uint32_t, kSlices>(mTable, mCurrent, bytes, n);
    }
}

uint32_t CCRC32::GetResult() { return (mReverseOutput ? Reverse32(mCurrent) : mCurrent) ^ mXorOut; }

void CCRC32::Reset() { mCurrent = mInitial; }
