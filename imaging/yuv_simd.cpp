// The engine choice for RGB888 <-> YUV420, and the AVX2 row kernels (x86-64).
#include "imaging/yuv_simd.h"

#include "imaging/yuv_tables.h"

#include <algorithm>

#if NORB_YUV_KERNELS
#include <immintrin.h>
#endif

namespace norb::detail {

// Converts frames between packed 24-bit RGB and planar YUV420 with AVX2 code whose bytes equal
// those of the shared lookup tables. An engine is picked once, by processor support and by
// checking the fixed-point formulas against the tables. The two dispatchers at the end then run
// that engine over whole row pairs and return how many column pairs they covered, leaving the rest
// to the caller. Forward, each row is sorted into channel planes, Y is stored, and U and V of two
// rows are averaged; in reverse, one set of chroma terms serves both rows.
bool YuvFormulasMatchTables() {
    const YuvTables& t = GetYuvTables();
    // The order must be that of kYuvFormulas, since index f picks both the formula and the table,
    // and the Term<F> numbers in the kernels count the same way.
    const int32_t* tables[14] = {t.yR, t.yG, t.yB, t.uR, t.uG, t.uB, t.vR, t.vG, t.vB, t.rY, t.rV, t.gU, t.gV, t.bU};
    for (int f = 0; f < 14; ++f)
        for (int32_t i = 0; i < 256; ++i)
            if (kYuvFormulas[f].Eval(i) != tables[f][i]) return false;
    // The kernels leave out the two all-zero tables and use one Y table for all three.
    for (int32_t i = 0; i < 256; ++i)
        if (t.rU[i] != 0 || t.bV[i] != 0 || t.gY[i] != t.rY[i] || t.bY[i] != t.rY[i]) return false;
    // They also skip clamping U and V before averaging: no sum of table
    // entries can leave 0..255 there, so the clamp would change nothing.
    auto lowest = [](const int32_t* a) { return *std::min_element(a, a + 256); };
    auto highest = [](const int32_t* a) { return *std::max_element(a, a + 256); };
    // Each sum takes the extremes of its three tables independently, so it bounds every pixel. For
    // U the lowest is -38 - 74 + 0 + 128 = 16 and the highest 0 + 0 + 112 + 128 = 240.
    const bool uInside = lowest(t.uR) + lowest(t.uG) + lowest(t.uB) + 128 >= 0 &&
                         highest(t.uR) + highest(t.uG) + highest(t.uB) + 128 <= 255;
    const bool vInside = lowest(t.vR) + lowest(t.vG) + lowest(t.vB) + 128 >= 0 &&
                         highest(t.vR) + highest(t.vG) + highest(t.vB) + 128 <= 255;
    return uInside && vInside;
}

#if NORB_YUV_KERNELS

namespace {

// Turns AVX2 on for single functions, so the rest of the file keeps the build's baseline and can
// run on a processor without it. Every helper that uses these intrinsics needs the attribute too.
#define NORB_AVX2 __attribute__((target("avx2")))

// n * i + (mulhi(i << 7, m) + k) >> q for sixteen 16-bit lanes.
template <int F>
NORB_AVX2 inline __m256i Term(__m256i x) {
    // The effective coefficient is n + m / 2^(9 + q); n carries the whole part so that m fits a
    // signed 16-bit lane. For F = 0 and i = 255: 32640 * 16843 >> 16 = 8388, plus 64 is 8452, and
    // >> 7 gives 66, as in yR.
    constexpr TableFormula f = kYuvFormulas[F];
    // Lanes must hold 0..255: 255 << 7 is 32640, still within a signed 16-bit lane, while one more
    // bit would overflow.
    const __m256i x7 = _mm256_slli_epi16(x, 7);
    __m256i r = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(x7, _mm256_set1_epi16(static_cast<int16_t>(f.m))),
                                                   _mm256_set1_epi16(static_cast<int16_t>(f.k))),
                                  f.q);
    if constexpr (f.n == 1) r = _mm256_add_epi16(r, x);
    if constexpr (f.n == 2) r = _mm256_add_epi16(r, _mm256_add_epi16(x, x));
    return r;
}

// Sixteen 16-bit lanes to sixteen bytes, clamped to 0..255.
NORB_AVX2 inline __m128i PackBytes(__m256i v) {
    // The 256-bit pack works within each 128-bit half and would interleave the two groups of
    // eight; packing the halves as separate operands keeps pixel order. Saturation does the
    // clamping.
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

NORB_AVX2 inline __m256i Widen(__m128i bytes) { return _mm256_cvtepu8_epi16(bytes); }

// Shuffle masks between 48 packed bytes (three vectors) and three planes of 16.
struct Masks {
    // An entry of -1 makes the shuffle write zero, so the results for the three sources can simply
    // be ORed together.
    __m128i m[3][3];  // [packed vector][channel]
};

NORB_AVX2 Masks MakeMasks(bool toPacked) {
    Masks out;
    for (int vec = 0; vec < 3; ++vec)
        for (int ch = 0; ch < 3; ++ch) {
            alignas(16) int8_t b[16];
            // Example: green (ch 1) of pixel 5 is packed byte 3 * 5 + 1 = 16, so when unpacking
            // only vec 1 supplies it, from its byte 0. When packing, vec 1 byte 0 has pos 16, and
            // 16 % 3 = 1 and 16 / 3 = 5 lead back to the same byte.
            for (int i = 0; i < 16; ++i) {
                // toPacked: packed byte 16 vec + i is byte pos / 3 of channel pos % 3;
                // otherwise: byte i of channel ch is packed byte 3 i + ch.
                const int pos = toPacked ? 16 * vec + i : 3 * i + ch - 16 * vec;
                b[i] =
                    static_cast<int8_t>(toPacked ? (pos % 3 == ch ? pos / 3 : -1) : (pos >= 0 && pos < 16 ? pos : -1));
            }
            out.m[vec][ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
        }
    return out;
}

// Y, U and V of 16 pixels from their three channel bytes; Y stored, U and V
// returned one 16-bit lane per pixel.
NORB_AVX2 inline void ForwardPixels(__m128i r8, __m128i g8, __m128i b8, uint8_t* yOut, __m256i& u, __m256i& v) {
    // Widening to 16 bits leaves room for negative terms and for sums above 255 before the final
    // pack.
    const __m256i r = Widen(r8), g = Widen(g8), bl = Widen(b8);
    const __m256i y = _mm256_add_epi16(_mm256_add_epi16(Term<2>(bl), Term<0>(r)),
                                       _mm256_add_epi16(Term<1>(g), _mm256_set1_epi16(16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yOut), PackBytes(y));
    // U and V never need clamping here (YuvFormulasMatchTables checks it).
    u = _mm256_add_epi16(_mm256_add_epi16(Term<5>(bl), Term<3>(r)),
                         _mm256_add_epi16(Term<4>(g), _mm256_set1_epi16(128)));
    v = _mm256_add_epi16(_mm256_add_epi16(Term<8>(bl), Term<6>(r)),
                         _mm256_add_epi16(Term<7>(g), _mm256_set1_epi16(128)));
}

NORB_AVX2 inline __m256i LoadTwo(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// 32 pixels of one row: the first 16 in the low lanes, the next 16 in the high
// lanes, so that one in-lane shuffle sorts both groups.
template <bool RedHigh>
NORB_AVX2 inline void ForwardRow(const uint8_t* p, const __m256i (&mk)[3][3], uint8_t* yOut, __m256i (&u)[2],
                                 __m256i (&v)[2]) {
    // The shuffle cannot cross 128-bit halves, so each register pairs vectors 48 bytes, or 16
    // pixels, apart. Reads exactly 96 bytes from p.
    const __m256i a = LoadTwo(p, p + 48), b = LoadTwo(p + 16, p + 64), c = LoadTwo(p + 32, p + 80);
    __m256i plane[3];
    for (int ch = 0; ch < 3; ++ch)
        plane[ch] =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, mk[0][ch]), _mm256_shuffle_epi8(b, mk[1][ch])),
                            _mm256_shuffle_epi8(c, mk[2][ch]));
    // With RedHigh red is the third byte of a pixel and blue the first; green is in the middle
    // either way.
    const __m256i& r = plane[RedHigh ? 2 : 0];
    const __m256i& bl = plane[RedHigh ? 0 : 2];
    ForwardPixels(_mm256_castsi256_si128(r), _mm256_castsi256_si128(plane[1]), _mm256_castsi256_si128(bl), yOut, u[0],
                  v[0]);
    ForwardPixels(_mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(plane[1], 1),
                  _mm256_extracti128_si256(bl, 1), yOut + 16, u[1], v[1]);
}

// The truncated means of 2 x 2 blocks from two rows of 16 per-pixel values, as 8 bytes.
NORB_AVX2 inline __m128i BlockMeans(__m256i upper, __m256i lower) {
    // Adding the rows first gives at most 510 per lane; the multiply-add by 1 then sums horizontal
    // neighbours into 32-bit lanes, at most 1020. Values 10, 11 over 12, 14 sum to 47, and 47 >> 2
    // = 11.
    const __m256i sums = _mm256_madd_epi16(_mm256_add_epi16(upper, lower), _mm256_set1_epi16(1));
    const __m128i q =
        _mm_srli_epi16(_mm_packs_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)), 2);
    // The eight means appear twice; callers store only the low eight bytes.
    return _mm_packus_epi16(q, q);
}

// pairs must be a multiple of kAvx2ForwardPairStep, because the inner loop always handles a full
// step and would otherwise read and write past the requested columns.
template <bool RedHigh>
NORB_AVX2 void ForwardFrame(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                            uint8_t* y, uint8_t* u, uint8_t* v) {
    const Masks mk = MakeMasks(false);
    __m256i mk2[3][3];
    // The same 16-byte masks go into both halves, since ForwardRow sorts a separate group of 16
    // pixels in each.
    for (int vec = 0; vec < 3; ++vec)
        for (int ch = 0; ch < 3; ++ch) mk2[vec][ch] = _mm256_broadcastsi128_si256(mk.m[vec][ch]);
    const int32_t cw = width / 2;
    for (int32_t i = 0; i < rowPairs; ++i) {
        const uint8_t* s0 = src + 2 * i * stride;
        const uint8_t* s1 = s0 + stride;
        // The planes have no row padding: Y rows are width bytes apart and chroma rows width / 2.
        // The cast keeps the offset from overflowing 32 bits.
        uint8_t* y0 = y + static_cast<size_t>(2 * i) * width;
        uint8_t* y1 = y0 + width;
        for (int32_t j = 0; j < pairs; j += kAvx2ForwardPairStep) {
            // The digit names the row of the pair, the index the group of 16 pixels. Both rows
            // must be done before averaging, as each chroma byte needs two pixels from each.
            __m256i u0[2], v0[2], u1[2], v1[2];
            ForwardRow<RedHigh>(s0 + 6 * j, mk2, y0 + 2 * j, u0, v0);
            ForwardRow<RedHigh>(s1 + 6 * j, mk2, y1 + 2 * j, u1, v1);
            for (int k = 0; k < 2; ++k) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(u + static_cast<size_t>(i) * cw + j + 8 * k),
                                 BlockMeans(u0[k], u1[k]));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(v + static_cast<size_t>(i) * cw + j + 8 * k),
                                 BlockMeans(v0[k], v1[k]));
            }
        }
    }
}

// 16 pixels of one row from their Y and the chroma terms (one per pixel).
NORB_AVX2 inline void ReverseRow(const uint8_t* yIn, __m256i cr, __m256i cg, __m256i cb, const Masks& mk, int redIdx,
                                 uint8_t* out) {
    // One Y term serves all three channels, which is why YuvFormulasMatchTables insists that the
    // three Y tables are equal.
    const __m256i t = Term<9>(Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yIn))));
    __m128i ch[3];
    // The 16-bit sums may leave the byte range and are clamped only here: Y 235 with V 255 gives
    // 255 + 203 = 458, stored as 255.
    ch[redIdx] = PackBytes(_mm256_add_epi16(t, cr));
    ch[1] = PackBytes(_mm256_add_epi16(t, cg));
    // redIdx must be 0 or 2, so that blue takes the opposite end and green keeps index 1.
    ch[2 - redIdx] = PackBytes(_mm256_add_epi16(t, cb));
    for (int vec = 0; vec < 3; ++vec) {
        const __m128i o =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], mk.m[vec][0]), _mm_shuffle_epi8(ch[1], mk.m[vec][1])),
                         _mm_shuffle_epi8(ch[2], mk.m[vec][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * vec), o);
    }
}

// pairs must be a multiple of kAvx2ReversePairStep: each step reads 8 bytes from each chroma plane
// and writes 48 bytes to each of two rows.
NORB_AVX2 void ReverseFrame(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                            const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh) {
    const Masks mk = MakeMasks(true);
    const int redIdx = redHigh ? 2 : 0;
    const int32_t cw = width / 2;
    for (int32_t i = 0; i < rowPairs; ++i) {
        const uint8_t* y0 = y + static_cast<size_t>(2 * i) * width;
        const uint8_t* y1 = y0 + width;
        uint8_t* d0 = dst + 2 * i * stride;
        uint8_t* d1 = d0 + stride;
        for (int32_t j = 0; j < pairs; j += kAvx2ReversePairStep) {
            // Each chroma byte doubled, so that every lane is one pixel.
            const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + static_cast<size_t>(i) * cw + j));
            const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + static_cast<size_t>(i) * cw + j));
            const __m256i uu = Widen(_mm_unpacklo_epi8(u8, u8)), vv = Widen(_mm_unpacklo_epi8(v8, v8));
            // These terms depend on chroma alone, so they are computed once and used for both rows
            // of the pair.
            const __m256i cr = Term<10>(vv);
            const __m256i cg = _mm256_add_epi16(Term<12>(vv), Term<11>(uu));
            const __m256i cb = Term<13>(uu);
            ReverseRow(y0 + 2 * j, cr, cg, cb, mk, redIdx, d0 + 6 * j);
            ReverseRow(y1 + 2 * j, cr, cg, cb, mk, redIdx, d1 + 6 * j);
        }
    }
}

}  // namespace

bool Avx2KernelsUsable() {
    // The processor test comes first, so the table comparison is skipped where AVX2 is absent. The
    // static keeps the answer for later calls.
    static const bool usable = __builtin_cpu_supports("avx2") && YuvFormulasMatchTables();
    return usable;
}

// The byte order is settled here by choosing an instantiation, so the pixel loop never tests it.
void Rgb888ToYuv420Avx2(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                        uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh) {
    (redHigh ? ForwardFrame<true> : ForwardFrame<false>)(width, rowPairs, pairs, src, stride, y, u, v);
}

void Yuv420ToRgb888Avx2(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh) {
    ReverseFrame(width, rowPairs, pairs, y, u, v, dst, stride, redHigh);
}

#endif

bool YuvEngineUsable(YuvEngine engine) {
    switch (engine) {
    case YuvEngine::kTable: return true;
#if NORB_YUV_KERNELS
    case YuvEngine::kAvx2: return Avx2KernelsUsable();
    case YuvEngine::kAvx512: return Avx512KernelUsable();
#endif
    // Without the compiled kernels, the vector engines land here and count as unusable.
    default: return false;
    }
}

YuvEngine BestYuvEngine() {
    static const YuvEngine best = YuvEngineUsable(YuvEngine::kAvx512) ? YuvEngine::kAvx512
                                  : YuvEngineUsable(YuvEngine::kAvx2) ? YuvEngine::kAvx2
                                                                      : YuvEngine::kTable;
    return best;
}

#if NORB_YUV_KERNELS

// Does not test whether the engine can run; callers must pass one that YuvEngineUsable accepts. An
// engine other than kTable and kAvx512 takes the AVX2 path.
int32_t Rgb888ToYuv420Kernel(YuvEngine engine, int32_t width, int32_t rowPairs, const uint8_t* src, ptrdiff_t stride,
                             uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh) {
    if (engine == YuvEngine::kTable) return 0;
    if (engine == YuvEngine::kAvx512) {
        Rgb888ToYuv420Avx512(width, rowPairs, width / 2, src, stride, y, u, v, redHigh);
        return width / 2;
    }
    // Rounds down to whole steps: width 100 has 50 pairs, of which 48 are converted and 2 left to
    // the caller. Below 32 pixels the result is 0 and the kernel is not called.
    const int32_t pairs = width / 2 / kAvx2ForwardPairStep * kAvx2ForwardPairStep;
    if (pairs) Rgb888ToYuv420Avx2(width, rowPairs, pairs, src, stride, y, u, v, redHigh);
    return pairs;
}

int32_t Yuv420ToRgb888Kernel(YuvEngine engine, int32_t width, int32_t rowPairs, const uint8_t* y, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh) {
    if (engine == YuvEngine::kTable) return 0;
    if (engine == YuvEngine::kAvx512) {
        Yuv420ToRgb888Avx512(width, rowPairs, width / 2, y, u, v, dst, stride, redHigh);
        return width / 2;
    }
    // The step is half the forward one, so narrower frames still gain: width 30 has 15 pairs, of
    // which 8 are converted here.
    const int32_t pairs = width / 2 / kAvx2ReversePairStep * kAvx2ReversePairStep;
    if (pairs) Yuv420ToRgb888Avx2(width, rowPairs, pairs, y, u, v, dst, stride, redHigh);
    return pairs;
}

#else

// Only the table engine is usable here.
int32_t Rgb888ToYuv420Kernel(YuvEngine, int32_t, int32_t, const uint8_t*, ptrdiff_t, uint8_t*, uint8_t*, uint8_t*,
                             bool) {
    // Zero pairs done means the caller's own loop converts the whole width.
    return 0;
}

int32_t Yuv420ToRgb888Kernel(YuvEngine, int32_t, int32_t, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                             ptrdiff_t, bool) {
    return 0;
}

#endif

}  // namespace norb::detail
