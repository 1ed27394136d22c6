// Vector row kernels for the two busiest frame converters, RGB888 <-> YUV420.
// They compute every table term exactly (by fixed-point formulas, or forward
// on AVX-512 by byte tables made from the shared ones, all checked against the
// shared tables), so their output equals the table loops'.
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

// True when the AVX-512 kernel's pair tables give every table term for every
// byte, and its sums modulo 256 are the true Y, U and V (which then need no clamp).
bool YuvPairTablesHold();

// The ways to convert RGB888 <-> YUV420 frames: the portable table loops, or
// vector code on x86-64.
enum class YuvEngine { kTable, kAvx2, kAvx512 };

// True when this processor can run the engine and its checks hold.
bool YuvEngineUsable(YuvEngine engine);

// The fastest usable engine, chosen once.
YuvEngine BestYuvEngine();

// Convert column pairs [0, n) of rows 2i and 2i + 1 for every row pair with
// the engine's vector code and return n; the caller converts the rest.
int32_t Rgb888ToYuv420Kernel(YuvEngine engine, int32_t width, int32_t rowPairs, const uint8_t* src, ptrdiff_t stride,
                             uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh);
int32_t Yuv420ToRgb888Kernel(YuvEngine engine, int32_t width, int32_t rowPairs, const uint8_t* y, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh);

// RGB888ToYUV420 and YUV420ToRGB888 with a given usable engine; the exported
// functions pass BestYuvEngine().
void Rgb888ToYuv420With(YuvEngine engine, int32_t width, int32_t height, const uint8_t* src, uint8_t* dst,
                        int32_t planeFlag, int32_t stride, int32_t order);
void Yuv420ToRgb888With(YuvEngine engine, int32_t width, int32_t height, const uint8_t* src, int32_t planeFlag,
                        uint8_t* dst, int32_t stride, int32_t order);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NORB_YUV_KERNELS 1

// Column pairs each kernel takes per step.
inline constexpr int32_t kAvx2ForwardPairStep = 16, kAvx2ReversePairStep = 8, kAvx512PairStep = 32;

bool Avx2KernelsUsable();
bool Avx512KernelUsable();

// The AVX2 kernels take a multiple of their step of column pairs, the AVX-512
// ones any number.
void Rgb888ToYuv420Avx2(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                        uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh);
void Yuv420ToRgb888Avx2(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh);
void Rgb888ToYuv420Avx512(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                          uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh);
void Yuv420ToRgb888Avx512(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh);
#endif

}  // namespace norb::detail
