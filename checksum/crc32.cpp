// CRC-32 engine: right-shift update, optional bit reversal of input bytes and of the result.
//
// With input reversal the rule is r = (r >> 8) ^ T[(r ^ reverse-8(b)) & 0xFF] over the reflected
// table T. Keeping the register with the bits of each of its bytes reversed, s = B(r), turns that
// into the plain rule s = (s >> 8) ^ U[(s ^ b) & 0xFF] with U[x] = B(T[reverse-8(x)]), which is
// bswap32 of the MSB-first entry N(x). So both settings fold raw input bytes through one
// slicing routine, and the register is converted only on the way in and out.
//
// The reflected sets (SetReflectedPolyParameter) run the rule without input reversal over the
// right-shift table of reverse-32(poly): that rule is then the catalogue's reflected CRC itself.
//
// That form is the MSB-first CRC of poly, which long inputs fold by carry-less multiplication
// (crc_fold.h). Without input reversal the rule is no polynomial CRC; long inputs fold by bit
// planes instead (crc_planes.h). Either way the tables finish the last bytes.
//
// The folding keys of the current parameters live in mFold, worked out at the first long input
// after a parameter change (all zero until then); a copy of the object carries them along. The
// one polynomial whose keys are all zero, x^32 alone, works them out again on every long input.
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

// Inputs at least this long are folded; below, the tables are faster. Working out the bit
// planes' keys takes about as long as the tables take for 32 KiB, so only an input that long
// does it; shorter ones fold once the keys are there.
const size_t kMsbFoldFrom = 128;
const size_t kPlaneFoldFrom = 512;
const size_t kPlaneKeysFrom = 32 * 1024;

// The keys of either form, kept in mFold.
union FoldKeys {
    norb::detail::MsbFoldKeys msb;
    norb::detail::PlaneFoldKeys planes;
};
static_assert(sizeof(FoldKeys) == 2 * sizeof(uint64_t), "the keys fill mFold");

// Bit order reversed inside each byte, bytes in place.
uint32_t ByteBitsReversed(uint32_t v) { return __builtin_bswap32(Reverse32(v)); }

CrcFold EngineFor(int32_t reverseInput) {
    return reverseInput ? norb::detail::MsbFoldAvailable() : norb::detail::PlaneFoldAvailable();
}

// The keys kept in fold, worked out from the byte table t first where they are not there yet.
FoldKeys KeysIn(uint64_t (&fold)[2], const uint32_t* t, int32_t reverseInput) {
    FoldKeys keys;
    if (fold[0] || fold[1]) {
        memcpy(&keys, fold, sizeof keys);
        return keys;
    }
    // MSB-first entry 1 is x^32 mod P, the polynomial.
    if (reverseInput)
        keys.msb = norb::detail::MakeMsbFoldKeys(__builtin_bswap32(t[1]));
    else
        keys.planes = norb::detail::MakePlaneFoldKeys(t);
    memcpy(fold, &keys, sizeof keys);
    return keys;
}

// sum_j c_j M^j(r) for M(r) = (r >> 8) ^ t[0][r & 0xFF], by Horner's rule in steps of M^4,
// which the slicing rows take in four independent lookups.
uint32_t ApplyPolynomial(const uint32_t (*t)[256], uint32_t c, uint32_t r) {
    uint32_t v[4] = {r};
    for (int i = 1; i < 4; ++i) v[i] = (v[i - 1] >> 8) ^ t[0][v[i - 1] & 0xFF];
    uint32_t acc = 0;
    for (int q = 7; q >= 0; --q) {
        acc = t[3][acc & 0xFF] ^ t[2][(acc >> 8) & 0xFF] ^ t[1][(acc >> 16) & 0xFF] ^ t[0][acc >> 24];
        for (int i = 0; i < 4; ++i) acc ^= v[i] & (0u - ((c >> (4 * q + i)) & 1));
    }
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
    mFold[0] = mFold[1] = 0;
    norb::detail::BuildRightSlices<uint32_t, kSlices>(mTable);
}

void CCRC32::SetReflectedPolyParameter(uint32_t poly, uint32_t init, uint32_t xorOut) {
    SetPolyParameter(poly, init, xorOut, 0, 0);
    const uint32_t reflected = Reverse32(poly);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ reflected : v >> 1;
        mTable[0][i] = v;
    }
    norb::detail::BuildRightSlices<uint32_t, kSlices>(mTable);
}

void CCRC32::SetPolyParameter_ISO_HDLC() { SetReflectedPolyParameter(0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu); }

void CCRC32::SetPolyParameter_ISCSI() { SetReflectedPolyParameter(0x1EDC6F41u, 0xFFFFFFFFu, 0xFFFFFFFFu); }

void CCRC32::AppendData(const void* data, int32_t length) {
    if (!data || length <= 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t n = static_cast<size_t>(length);
    auto tables = [this](uint32_t r, const uint8_t* p, size_t count) {
        return norb::detail::FoldRight<uint32_t, kSlices>(mTable, r, p, count);
    };
    const bool keysReady = mFold[0] || mFold[1];
    const size_t foldFrom = mReverseInput ? kMsbFoldFrom : keysReady ? kPlaneFoldFrom : kPlaneKeysFrom;
    const CrcFold engine = n >= foldFrom ? EngineFor(mReverseInput) : CrcFold::kTable;
    const bool folds = engine != CrcFold::kTable;
    const FoldKeys keys = folds ? KeysIn(mFold, mTable[0], mReverseInput) : FoldKeys{};
    size_t done = 0;
    if (mReverseInput) {
        uint32_t s = ByteBitsReversed(mCurrent);
        if (folds) {
            // The MSB-first register is bswap32(s); the folded block restarts from zero.
            uint8_t folded[16];
            done = norb::detail::FoldMsbFirst(engine, mTable[0], keys.msb, __builtin_bswap32(s), bytes, n, folded);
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
            r = tables(ApplyPolynomial(mTable, c, r), folded, 128);
        }
        mCurrent = tables(r, bytes + done, n - done);
    }
}

uint32_t CCRC32::GetResult() { return (mReverseOutput ? Reverse32(mCurrent) : mCurrent) ^ mXorOut; }

void CCRC32::Reset() { mCurrent = mInitial; }
