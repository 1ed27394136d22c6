// Vector row kernels for the two busiest frame converters, RGB888 <-> YUV420.
// They compute every table term exactly, by fixed-point formulas checked
// against the shared tables, so their output equals the table loops'.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

// Fixed-point form of one YUV table: entry i = n * i + ((((i << 7) * m) >> 16) + k) >> q,
// all in 16-bit signed arithmetic.
struct TableFormula {
    int32_t n, m, k, q;
    constexpr int32_t Eval(int32_t i) const { return n * i + (((((i << 7) * m) >> 16) + k) >> q); }
};

// Formulas for the tables the kernels use, in the order yR yG yB uR uG uB vR vG vB rY rV gU gV bU.
inline constexpr TableFormula kYuvFormulas[14] = {
    {0, 16843, 64, 7},    {0, 16515, 32, 6},     {0, 12845, 129, 8},   // yR yG yB
    {0, -19399, 128, 8},  {0, -19071, 64, 7},    {0, 28770, 64, 7},    // uR uG uB
    {0, 28770, 64, 7},    {0, -24117, 64, 7},    {0, -9306, 128, 8},   // vR vG vB
    {1, 21496, -4639, 8}, {1, 19532, -13043, 6},                       // rY rV
    {0, -25690, 6486, 7}, {0, -26640, 6692, 6},  {2, 557, -16491, 6},  // gU gV bU
};

// True when every formula reproduces its table, the tables the kernels leave
// out are zero, the three Y tables are equal and U and V sums stay in 0..255.
bool YuvFormulasMatchTables();

// Column pairs the kernels take per step in each direction.
inline constexpr int32_t kForwardPairStep = 16, kReversePairStep = 8;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#  define NORB_YUV_KERNELS 1

// True when the processor has AVX2 and the formulas hold.
bool YuvKernelsUsable();

// Convert column pairs [0, pairs) of rows 2i and 2i + 1 for every row pair;
// pairs is a multiple of kForwardPairStep (RGB888 to YUV420) or of
// kReversePairStep (back). The caller converts the rest.
void Rgb888ToYuv420Kernel(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                          uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh);
void Yuv420ToRgb888Kernel(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh);
#endif

}  // namespace norb::detail
