// CRC-32 engine: right-shift update, optional bit reversal of input bytes and of the result.
//
// With input reversal the rule is r = (r >> 8) ^ T[(r ^ reverse-8(b)) & 0xFF] over the reflected
// table T. Keeping the register with the bits of each of its bytes reversed, s = B(r), turns that
// into the plain rule s = (s >> 8) ^ U[(s ^ b) & 0xFF] with U[x] = B(T[reverse-8(x)]), which is
// bswap32 of the MSB-first entry N(x). So both settings fold raw input bytes through one
// slicing routine, and the register is converted only on the way in and out.
#include <norb/checksum.h>

#include "checksum/crc_slicing.h"

namespace {

using norb::detail::Reverse32;

// MSB-first table entry: x << 24 shifted left 8 times through poly.
uint32_t Msb(uint32_t poly, uint32_t x) {
    uint32_t v = x << 24;
    for (int k = 0; k < 8; ++k) v = (v & 0x80000000u) ? (v << 1) ^ poly : v << 1;
    return v;
}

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
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t n = Msb(poly, i);
        mTable[0][i] = reverseInput ? __builtin_bswap32(n) : n;
    }
    norb::detail::BuildRightSlices<uint32_t, kSlices>(mTable);
}

void CCRC32::AppendData(const uint8_t* data, int32_t length) {
    if (!data || length <= 0) return;
    const size_t n = static_cast<size_t>(length);
    if (mReverseInput) {
        const uint32_t s = norb::detail::FoldRight<uint32_t, kSlices>(
            mTable, ByteBitsReversed(mCurrent), data, n);
        mCurrent = ByteBitsReversed(s);
    } else {
        mCurrent = norb::detail::FoldRight<uint32_t, kSlices>(mTable, mCurrent, data, n);
    }
}

uint32_t CCRC32::GetResult() { return (mReverseOutput ? Reverse32(mCurrent) : mCurrent) ^ mXorOut; }

void CCRC32::Reset() { mCurrent = mInitial; }
