// CRC-32 engine: right-shift update, optional bit reversal of input bytes and of the result.
//
// With input reversal the rule is r = (r >> 8) ^ T[(r ^ reverse-8(b)) & 0xFF] over the reflected
// table T. Keeping the register with the bits of each of its bytes reversed, s = B(r), turns that
// into the plain rule s = (s >> 8) ^ U[(s ^ b) & 0xFF] with U[x] = B(T[reverse-8(x)]), which is
// bswap32 of the MSB-first entry N(x). So both settings fold raw input bytes through one
// slicing routine, and the register is converted only on the way in and out.
//
// That form is the MSB-first CRC of poly, which long inputs fold by carry-less multiplication
// (crc_fold.h). Without input reversal the rule is no polynomial CRC; long inputs fold by bit
// planes instead (crc_planes.h). Either way the tables finish the last bytes.
//
// Where a folding engine runs, the slicing tables keep eight rows and the last row of mTable
// holds the folding keys, worked out at the first long input after a parameter change; mFold
// says which (a copy of the object carries both along).
#include <norb/checksum.h>

#include <string.h>

#include "checksum/crc_fold.h"
#include "checksum/crc_planes.h"
#include "checksum/crc_slicing.h"

namespace {

using norb::detail::CrcFold;
using norb::detail::Reverse32;

// MSB-first table entry: x << 24 shifted left 8 times through poly.
uint32_t Msb(uint32_t poly, uint32_t x) {
    uint32_t v = x << 24;
    for (int k = 0; k < 8; ++k) v = (v & 0x80000000u) ? (v << 1) ^ poly : v << 1;
    return v;
}

// Inputs at least this long are folded; below, the tables are faster.
const size_t kMsbFoldFrom = 128;
const size_t kPlaneFoldFrom = 1024;

// Slicing rows built where folding runs; the rows from here to the last stay free.
const int kFoldSlices = 8;

struct FoldKeys {
    norb::detail::MsbFoldKeys msb;
    norb::detail::PlaneFoldKeys planes;
};
static_assert(sizeof(FoldKeys) <= sizeof(uint32_t[256]), "the keys fit one table row");

// mFold[0]: slicing rows built; mFold[1]: non-zero once the keys are in the last row.
enum { kRows = 0, kKeysReady = 1 };

// Bit order reversed inside each byte, bytes in place.
uint32_t ByteBitsReversed(uint32_t v) { return __builtin_bswap32(Reverse32(v)); }

CrcFold EngineFor(int32_t reverseInput) {
    return reverseInput ? norb::detail::MsbFoldAvailable() : norb::detail::PlaneFoldAvailable();
}

// sum_j c_j M^j(r) for M(r) = (r >> 8) ^ t[r & 0xFF], by Horner's rule.
uint32_t ApplyPolynomial(const uint32_t* t, uint32_t c, uint32_t r) {
    uint32_t acc = 0;
    for (int j = 31; j >= 0; --j) acc = (acc >> 8) ^ t[acc & 0xFF] ^ (r & (0u - ((c >> j) & 1)));
    return acc;
}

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
    const bool folds = EngineFor(reverseInput) != CrcFold::kTable;
    mFold[kRows] = folds ? kFoldSlices : kSlices;
    mFold[kKeysReady] = 0;
    if (folds)
        norb::detail::BuildRightSlices<uint32_t, kFoldSlices>(mTable);
    else
        norb::detail::BuildRightSlices<uint32_t, kSlices>(mTable);
}

void CCRC32::AppendData(const void* data, int32_t length) {
    if (!data || length <= 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t n = static_cast<size_t>(length);
    auto tables = [this](uint32_t r, const uint8_t* p, size_t count) {
        return mFold[kRows] == kSlices
                   ? norb::detail::FoldRight<uint32_t, kSlices>(mTable, r, p, count)
                   : norb::detail::FoldRight<uint32_t, kFoldSlices>(mTable, r, p, count);
    };
    const CrcFold engine = EngineFor(mReverseInput);
    const bool folds = mFold[kRows] == kFoldSlices && engine != CrcFold::kTable &&
                       n >= (mReverseInput ? kMsbFoldFrom : kPlaneFoldFrom);
    FoldKeys keys;
    if (folds && !mFold[kKeysReady]) {
        if (mReverseInput)
            keys.msb = norb::detail::MakeMsbFoldKeys(__builtin_bswap32(mTable[0][1]));
        else
            keys.planes = norb::detail::MakePlaneFoldKeys(mTable[0]);
        memcpy(mTable[kSlices - 1], &keys, sizeof keys);
        mFold[kKeysReady] = 1;
    } else if (folds) {
        memcpy(&keys, mTable[kSlices - 1], sizeof keys);
    }
    size_t done = 0;
    if (mReverseInput) {
        uint32_t s = ByteBitsReversed(mCurrent);
        if (folds) {
            // The MSB-first register is bswap32(s); the folded block restarts from zero.
            uint8_t folded[16];
            done = norb::detail::FoldMsbFirst(engine, keys.msb, __builtin_bswap32(s), bytes, n,
                                              folded);
            s = tables(0, folded, 16);
        }
        mCurrent = ByteBitsReversed(tables(s, bytes + done, n - done));
    } else {
        uint32_t r = mCurrent;
        if (folds) {
            // The register moves on by the folded length; the 128 bytes that stand for the
            // folded ones cover the last 128 of those steps themselves.
            uint8_t folded[128];
            done = norb::detail::FoldPlanes(keys.planes, bytes, n, folded);
            const uint32_t c = norb::detail::PlanePower(keys.planes, done / 128 - 1);
            r = tables(ApplyPolynomial(mTable[0], c, r), folded, 128);
        }
        mCurrent = tables(r, bytes + done, n - done);
    }
}

uint32_t CCRC32::GetResult() { return (mReverseOutput ? Reverse32(mCurrent) : mCurrent) ^ mXorOut; }

void CCRC32::Reset() { mCurrent = mInitial; }
