// SSSE3 row kernels for RGB888 <-> YUV420 (x86-64), chosen at run time.
#include "imaging/yuv_simd.h"

#include "imaging/yuv_tables.h"

#if NORB_YUV_KERNELS
#  include <immintrin.h>
#endif

namespace norb::detail {

bool YuvFormulasMatchTables() {
    const YuvTables& t = GetYuvTables();
    const int32_t* tables[14] = {t.yR, t.yG, t.yB, t.uR, t.uG, t.uB, t.vR, t.vG, t.vB, t.rY, t.rV, t.gU, t.gV, t.bU};
    for (int f = 0; f < 14; ++f)
        for (int32_t i = 0; i < 256; ++i)
            if (kYuvFormulas[f].Eval(i) != tables[f][i]) return false;
    // The kernels leave out the two all-zero tables and use one Y table for all three.
    for (int32_t i = 0; i < 256; ++i)
        if (t.rU[i] != 0 || t.bV[i] != 0 || t.gY[i] != t.rY[i] || t.bY[i] != t.rY[i]) return false;
    return true;
}

#if NORB_YUV_KERNELS

namespace {

#  define NORB_SSSE3 __attribute__((target("ssse3")))

// n * i + (mulhi(i << 7, m) + k) >> q for eight 16-bit lanes; x7 = i << 7.
template <int F>
NORB_SSSE3 inline __m128i Term(__m128i x, __m128i x7) {
    constexpr TableFormula f = kYuvFormulas[F];
    __m128i r = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(x7, _mm_set1_epi16(int16_t(f.m))),
                                             _mm_set1_epi16(int16_t(f.k))),
                               f.q);
    if constexpr (f.n == 1) r = _mm_add_epi16(r, x);
    if constexpr (f.n == 2) r = _mm_add_epi16(r, _mm_add_epi16(x, x));
    return r;
}

// Shuffle masks between 48 packed bytes (three vectors) and three planes of 16.
struct Masks {
    __m128i m[3][3];  // [packed vector][channel]
};

NORB_SSSE3 Masks MakeMasks(bool toPacked) {
    Masks out;
    for (int vec = 0; vec < 3; ++vec)
        for (int ch = 0; ch < 3; ++ch) {
            alignas(16) int8_t b[16];
            for (int i = 0; i < 16; ++i) {
                if (toPacked) {
                    // packed byte 16*vec + i comes from channel (pos % 3), pixel pos / 3
                    const int pos = 16 * vec + i;
                    b[i] = int8_t(pos % 3 == ch ? pos / 3 : -1);
                } else {
                    // plane byte i of channel ch comes from packed byte 3i + ch
                    const int pos = 3 * i + ch - 16 * vec;
                    b[i] = int8_t(pos >= 0 && pos < 16 ? pos : -1);
                }
            }
            out.m[vec][ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
        }
    return out;
}

struct Widened {
    __m128i lo, hi, lo7, hi7;
};

NORB_SSSE3 inline Widened Widen(__m128i bytes) {
    const __m128i zero = _mm_setzero_si128();
    Widened w;
    w.lo = _mm_unpacklo_epi8(bytes, zero);
    w.hi = _mm_unpackhi_epi8(bytes, zero);
    w.lo7 = _mm_slli_epi16(w.lo, 7);
    w.hi7 = _mm_slli_epi16(w.hi, 7);
    return w;
}

NORB_SSSE3 inline __m128i ClampByte16(__m128i v) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// Y of 16 pixels, and the sums of the clamped U and V over each pixel pair.
NORB_SSSE3 inline void ForwardRow(const uint8_t* p, const Masks& mk, int rIdx, int bIdx, uint8_t* yOut,
                                  __m128i& uPairs, __m128i& vPairs) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i plane[3];
    for (int ch = 0; ch < 3; ++ch)
        plane[ch] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mk.m[0][ch]), _mm_shuffle_epi8(b, mk.m[1][ch])),
                                 _mm_shuffle_epi8(c, mk.m[2][ch]));
    const Widened R = Widen(plane[rIdx]), G = Widen(plane[1]), B = Widen(plane[bIdx]);
    const __m128i ones = _mm_set1_epi16(1);
    __m128i yv[2], us[2], vs[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i r = half ? R.hi : R.lo, r7 = half ? R.hi7 : R.lo7;
        const __m128i g = half ? G.hi : G.lo, g7 = half ? G.hi7 : G.lo7;
        const __m128i bb = half ? B.hi : B.lo, b7 = half ? B.hi7 : B.lo7;
        yv[half] = _mm_add_epi16(_mm_add_epi16(Term<2>(bb, b7), Term<0>(r, r7)),
                                 _mm_add_epi16(Term<1>(g, g7), _mm_set1_epi16(16)));
        const __m128i uu = ClampByte16(_mm_add_epi16(_mm_add_epi16(Term<5>(bb, b7), Term<3>(r, r7)),
                                                     _mm_add_epi16(Term<4>(g, g7), _mm_set1_epi16(128))));
        const __m128i vv = ClampByte16(_mm_add_epi16(_mm_add_epi16(Term<8>(bb, b7), Term<6>(r, r7)),
                                                     _mm_add_epi16(Term<7>(g, g7), _mm_set1_epi16(128))));
        us[half] = _mm_madd_epi16(uu, ones);
        vs[half] = _mm_madd_epi16(vv, ones);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yOut), _mm_packus_epi16(yv[0], yv[1]));
    uPairs = _mm_packs_epi32(us[0], us[1]);
    vPairs = _mm_packs_epi32(vs[0], vs[1]);
}

NORB_SSSE3 void ForwardFrame(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                             uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh) {
    const Masks mk = MakeMasks(false);
    const int rIdx = redHigh ? 2 : 0, bIdx = 2 - rIdx;
    const int32_t cw = width / 2;
    for (int32_t i = 0; i < rowPairs; ++i) {
        const uint8_t* s0 = src + 2 * i * stride;
        const uint8_t* s1 = s0 + stride;
        uint8_t* y0 = y + size_t(2 * i) * width;
        uint8_t* y1 = y0 + width;
        for (int32_t j = 0; j < pairs; j += 8) {
            __m128i u0, v0, u1, v1;
            ForwardRow(s0 + 6 * j, mk, rIdx, bIdx, y0 + 2 * j, u0, v0);
            ForwardRow(s1 + 6 * j, mk, rIdx, bIdx, y1 + 2 * j, u1, v1);
            const __m128i uq = _mm_srli_epi16(_mm_add_epi16(u0, u1), 2);
            const __m128i vq = _mm_srli_epi16(_mm_add_epi16(v0, v1), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + size_t(i) * cw + j), _mm_packus_epi16(uq, uq));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + size_t(i) * cw + j), _mm_packus_epi16(vq, vq));
        }
    }
}

// 16 pixels of one row from their Y and the doubled-up chroma terms.
NORB_SSSE3 inline void ReverseRow(const uint8_t* yIn, const __m128i cr[2], const __m128i cg[2], const __m128i cb[2],
                                  const Masks& mk, int firstIdx, uint8_t* out) {
    const Widened Y = Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yIn)));
    const __m128i tlo = Term<9>(Y.lo, Y.lo7), thi = Term<9>(Y.hi, Y.hi7);
    __m128i ch[3];
    ch[firstIdx] = _mm_packus_epi16(_mm_add_epi16(tlo, cr[0]), _mm_add_epi16(thi, cr[1]));
    ch[1] = _mm_packus_epi16(_mm_add_epi16(tlo, cg[0]), _mm_add_epi16(thi, cg[1]));
    ch[2 - firstIdx] = _mm_packus_epi16(_mm_add_epi16(tlo, cb[0]), _mm_add_epi16(thi, cb[1]));
    for (int vec = 0; vec < 3; ++vec) {
        const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], mk.m[vec][0]),
                                                    _mm_shuffle_epi8(ch[1], mk.m[vec][1])),
                                       _mm_shuffle_epi8(ch[2], mk.m[vec][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * vec), o);
    }
}

NORB_SSSE3 void ReverseFrame(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh) {
    const Masks mk = MakeMasks(true);
    const int firstIdx = redHigh ? 2 : 0;  // where red goes among the three bytes
    const int32_t cw = width / 2;
    const __m128i zero = _mm_setzero_si128();
    for (int32_t i = 0; i < rowPairs; ++i) {
        const uint8_t* y0 = y + size_t(2 * i) * width;
        const uint8_t* y1 = y0 + width;
        uint8_t* d0 = dst + 2 * i * stride;
        uint8_t* d1 = d0 + stride;
        for (int32_t j = 0; j < pairs; j += 8) {
            const __m128i uu = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + size_t(i) * cw + j)), zero);
            const __m128i vv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + size_t(i) * cw + j)), zero);
            const __m128i u7 = _mm_slli_epi16(uu, 7), v7 = _mm_slli_epi16(vv, 7);
            const __m128i r = Term<10>(vv, v7);
            const __m128i g = _mm_add_epi16(Term<12>(vv, v7), Term<11>(uu, u7));
            const __m128i b = Term<13>(uu, u7);
            const __m128i cr[2] = {_mm_unpacklo_epi16(r, r), _mm_unpackhi_epi16(r, r)};
            const __m128i cg[2] = {_mm_unpacklo_epi16(g, g), _mm_unpackhi_epi16(g, g)};
            const __m128i cb[2] = {_mm_unpacklo_epi16(b, b), _mm_unpackhi_epi16(b, b)};
            ReverseRow(y0 + 2 * j, cr, cg, cb, mk, firstIdx, d0 + 6 * j);
            ReverseRow(y1 + 2 * j, cr, cg, cb, mk, firstIdx, d1 + 6 * j);
        }
    }
}

}  // namespace

bool YuvKernelsUsable() {
    static const bool usable = __builtin_cpu_supports("ssse3") && YuvFormulasMatchTables();
    return usable;
}

void Rgb888ToYuv420Kernel(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                          uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh) {
    ForwardFrame(width, rowPairs, pairs, src, stride, y, u, v, redHigh);
}

void Yuv420ToRgb888Kernel(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh) {
    ReverseFrame(width, rowPairs, pairs, y, u, v, dst, stride, redHigh);
}

#endif

}  // namespace norb::detail
