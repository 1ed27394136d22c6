// CRC-16 engine with catalogue presets, and the one-shot functions over a caller's table.
#include <norb/checksum.h>

#include "checksum/crc_slicing.h"

namespace {

using norb::detail::Reverse16;

// One-shot inputs at least this long pay for building slicing rows on the stack.
const uint32_t kSliceThreshold = 4096;

// With keepInit set, init is already in the register's own bit order; otherwise it is bit-reversed
// first. For 0xB2AA that gives 0x554D, while 0x0000 and 0xFFFF read the same both ways, so the
// flag makes no difference to them.
uint16_t StoredInit(uint16_t init, int32_t keepInit) { return keepInit ? init : Reverse16(init); }

// Carries register r over n bytes, shifting right for reflected sets and left for the others. The
// rows in t must have been built with the same reflected setting. xorOut is not applied here, so
// the result can be fed into another call.
uint16_t Fold(const uint16_t (*t)[256], int32_t reflected, uint16_t r, const uint8_t* p, size_t n) {
    if (reflected) return norb::detail::FoldRight<uint16_t, CCRC16::kSlices>(t, r, p, n);
    return norb::detail::FoldLeft16<CCRC16::kSlices>(t, r, p, n);
}

// Derives the other rows from row 0, which must therefore be filled before the call.
void BuildSlices(int32_t reflected, uint16_t (*t)[256]) {
    if (reflected)
        norb::detail::BuildRightSlices<uint16_t, CCRC16::kSlices>(t);
    else
        norb::detail::BuildLeftSlices16<CCRC16::kSlices>(t);
}

}  // namespace

extern "C" {

// Fills 256 entries, each the effect of one byte on an otherwise zero register. poly is given in
// MSB-first form for both directions; a null table is ignored.
void InitCRC16Table(uint16_t poly, int32_t reflected, uint16_t* table) {
    if (!table) return;
    if (reflected) {
        // A right-shifting register needs the polynomial mirrored: 0x8005 becomes 0xA001. Entry
        // 128 shows it directly: seven shifts bring it down to 1, and the eighth leaves 0xA001.
        const uint16_t rp = Reverse16(poly);
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t v = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ rp) : v >> 1;
            table[i] = v;
        }
    } else {
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t v = static_cast<uint16_t>(i << 8);
            // The cast drops the bit shifted out of the top. Entry 1 starts as 0x0100, reaches
            // 0x8000 after seven shifts, and the eighth leaves poly itself.
            for (int k = 0; k < 8; ++k) v = static_cast<uint16_t>((v & 0x8000) ? (v << 1) ^ poly : v << 1);
            table[i] = v;
        }
    }
}

// The table must come from InitCRC16Table with the same reflected value. A null table gives 0;
// null or empty data gives the stored initial value xor xorOut.
uint16_t CalculateCRC16(const uint16_t* table, uint16_t init, int32_t keepInit, int32_t reflected, uint16_t xorOut,
                        const void* data, uint32_t length) {
    if (!table) return 0;
    uint16_t r = StoredInit(init, keepInit);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes && length > 0) {
        // Both ways give the same CRC, so the threshold affects speed only: 4095 bytes go through
        // the caller's table one at a time, 4096 through the rows built here.
        if (length >= kSliceThreshold) {
            uint16_t rows[CCRC16::kSlices][256];
            memcpy(rows[0], table, sizeof rows[0]);
            BuildSlices(reflected, rows);
            r = Fold(rows, reflected, r, bytes, length);
        } else if (reflected) {
            // One row is all the caller promised us; short inputs use it byte by byte.
            r = norb::detail::BytesRight(table, r, bytes, length);
        } else {
            r = norb::detail::BytesLeft16(table, r, bytes, length);
        }
    }
    return static_cast<uint16_t>(r ^ xorOut);
}

}  // extern "C"

// Starting from a preset means the tables are filled before AppendData can be called.
CCRC16::CCRC16() { SetPolyParameter_MODBUS(); }

CCRC16::~CCRC16() = default;

// Also restarts the calculation: bytes appended under the old parameters are dropped from the
// result.
void CCRC16::SetPolyParameter(uint16_t poly, uint16_t init, int32_t keepInit, int32_t reflected, uint16_t xorOut) {
    mCurrent = mInitial = StoredInit(init, keepInit);
    mKeepInit = keepInit;
    mReflected = reflected;
    mXorOut = xorOut;
    // Row 0 has to come first, since BuildSlices works from it.
    InitCRC16Table(poly, reflected, mTable[0]);
    BuildSlices(reflected, mTable);
}

void CCRC16::SetPolyParameter_USB() { SetPolyParameter(0x8005, 0xFFFF, 1, 1, 0xFFFF); }
void CCRC16::SetPolyParameter_MODBUS() { SetPolyParameter(0x8005, 0xFFFF, 1, 1, 0x0000); }
// The register shifts left here, yet init is still taken as written because keepInit is set.
void CCRC16::SetPolyParameter_DDS110() { SetPolyParameter(0x8005, 0x800D, 1, 0, 0x0000); }
void CCRC16::SetPolyParameter_CCITT_FALSE() { SetPolyParameter(0x1021, 0xFFFF, 0, 0, 0x0000); }
// The one preset whose result depends on the reversal in StoredInit: its register starts at
// 0x554D.
void CCRC16::SetPolyParameter_RIELLO() { SetPolyParameter(0x1021, 0xB2AA, 0, 1, 0x0000); }
void CCRC16::SetPolyParameter_CDMA2000() { SetPolyParameter(0xC867, 0xFFFF, 0, 0, 0x0000); }
void CCRC16::SetPolyParameter_DECT_R() { SetPolyParameter(0x0589, 0x0000, 0, 0, 0x0001); }
void CCRC16::SetPolyParameter_DECT_X() { SetPolyParameter(0x0589, 0x0000, 0, 0, 0x0000); }
void CCRC16::SetPolyParameter_DNP() { SetPolyParameter(0x3D65, 0x0000, 1, 1, 0xFFFF); }
void CCRC16::SetPolyParameter_EN_13757() { SetPolyParameter(0x3D65, 0x0000, 0, 0, 0xFFFF); }
void CCRC16::SetPolyParameter_T10_DIF() { SetPolyParameter(0x8BB7, 0x0000, 0, 0, 0x0000); }
void CCRC16::SetPolyParameter_TELEDISK() { SetPolyParameter(0xA097, 0x0000, 0, 0, 0x0000); }
void CCRC16::SetPolyParameter_XMODEM() { SetPolyParameter(0x1021, 0x0000, 1, 0, 0x0000); }
void CCRC16::SetPolyParameter_KERMIT() { SetPolyParameter(0x1021, 0x0000, 1, 1, 0x0000); }
void CCRC16::SetPolyParameter_ARC() { SetPolyParameter(0x8005, 0x0000, 1, 1, 0x0000); }

// Continues from mCurrent, so data may arrive in pieces of any size with the same result as in one
// call. Negative lengths must be turned away before the cast to size_t, which would make them
// huge.
void CCRC16::AppendData(const void* data, int32_t length) {
    if (!data || length <= 0) return;
    mCurrent = Fold(mTable, mReflected, mCurrent, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
}

// Leaves mCurrent without the final xor, so more data can be appended after reading an
// intermediate result.
uint16_t CCRC16::GetResult() { return static_cast<uint16_t>(mCurrent ^ mXorOut); }

// Keeps the parameters and tables, so a new message costs no rebuilding.
void CCRC16::Reset() { mCurrent = mInitial; }
