// BT.601 studio-range lookup tables, RGBToYUV, YUVToRGB and InitLookupTable.
#include "imaging/yuv_tables.h"

#include <norb/imaging.h>

namespace norb::detail {
namespace {

// x times coefficient/1000, rounded half away from zero, in exact integers.
int32_t Scaled(int32_t x, int32_t milli) {
    const int32_t p = x * milli;
    return p >= 0 ? (p + 500) / 1000 : -((-p + 500) / 1000);
}

YuvTables BuildTables() {
    YuvTables t{};
    for (int32_t i = 0; i < 256; ++i) {
        t.yR[i] = Scaled(i, 257);
        t.yG[i] = Scaled(i, 504);
        t.yB[i] = Scaled(i, 98);
        t.uR[i] = Scaled(i, -148);
        t.uG[i] = Scaled(i, -291);
        t.uB[i] = Scaled(i, 439);
        t.vR[i] = Scaled(i, 439);
        t.vG[i] = Scaled(i, -368);
        t.vB[i] = Scaled(i, -71);
        t.rY[i] = Scaled(i - 16, 1164);
        t.rU[i] = 0;
        t.rV[i] = Scaled(i - 128, 1596);
        t.gY[i] = Scaled(i - 16, 1164);
        t.gU[i] = Scaled(i - 128, -392);
        t.gV[i] = Scaled(i - 128, -813);
        t.bY[i] = Scaled(i - 16, 1164);
        t.bU[i] = Scaled(i - 128, 2017);
        t.bV[i] = 0;
    }
    return t;
}

}  // namespace

const YuvTables& GetYuvTables() {
    // A function-local static is initialised exactly once, and every thread
    // that gets past it sees the finished tables.
    static const YuvTables tables = BuildTables();
    return tables;
}

}  // namespace norb::detail

using norb::detail::ClampByte;

extern "C" {

void InitLookupTable(void) { norb::detail::GetYuvTables(); }

void RGBToYUV(uint8_t R, uint8_t G, uint8_t B, uint8_t* Y, uint8_t* U, uint8_t* V) {
    const auto& t = norb::detail::GetYuvTables();
    if (Y) *Y = ClampByte(t.yB[B] + t.yR[R] + t.yG[G] + 16);
    if (U) *U = ClampByte(t.uB[B] + t.uR[R] + t.uG[G] + 128);
    if (V) *V = ClampByte(t.vB[B] + t.vR[R] + t.vG[G] + 128);
}

void YUVToRGB(uint8_t Y, uint8_t U, uint8_t V, uint8_t* R, uint8_t* G, uint8_t* B) {
    const auto& t = norb::detail::GetYuvTables();
    if (R) *R = ClampByte(t.rV[V] + t.rU[U] + t.rY[Y]);
    if (G) *G = ClampByte(t.gV[V] + t.gU[U] + t.gY[Y]);
    if (B) *B = ClampByte(t.bV[V] + t.bU[U] + t.bY[Y]);
}

}  // extern "C"
