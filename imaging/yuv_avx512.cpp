// AVX-512 (BW, VL and VBMI) kernels for RGB888 <-> YUV420, 64 pixels of a row
// per step. Forward, every table term is a byte looked up in registers, so no
// formula has to imitate the tables' rounding; back, the terms are the AVX2
// kernels' fixed-point formulas, each chroma term computed once per pair.
#include "imaging/yuv_simd.h"

#include "imaging/yuv_tables.h"

#include <algorithm>
#include <array>

#if NORB_YUV_KERNELS
#  include <immintrin.h>
#endif

namespace norb::detail {
namespace {

// One of the nine byte tables the kernel adds up: Y = 0 + 1 + 2, U = 3 - 4 - 5,
// V = 6 - 7 - 8. The first of each three carries the component's offset, the
// other two of U and V are stored negated.
struct ByteTerm {
    const int32_t* table;
    int32_t sign, offset;
    int32_t Entry(int32_t i) const { return sign * table[i] + offset; }
};

std::array<ByteTerm, 9> ByteTerms(const YuvTables& t) {
    return {{{t.yR, 1, 16}, {t.yG, 1, 0}, {t.yB, 1, 0},
             {t.uB, 1, 128}, {t.uR, -1, 0}, {t.uG, -1, 0},
             {t.vR, 1, 128}, {t.vG, -1, 0}, {t.vB, -1, 0}}};
}

struct ByteTables {
    alignas(64) uint8_t entry[9][256];
};

ByteTables BuildByteTables() {
    const auto terms = ByteTerms(GetYuvTables());
    ByteTables b{};
    for (int f = 0; f < 9; ++f)
        for (int32_t i = 0; i < 256; ++i) b.entry[f][i] = uint8_t(terms[f].Entry(i));
    return b;
}

const ByteTables& GetByteTables() {
    static const ByteTables tables = BuildByteTables();
    return tables;
}

}  // namespace

bool YuvByteTablesHold() {
    const auto terms = ByteTerms(GetYuvTables());
    int32_t lowest[9], highest[9];
    for (int f = 0; f < 9; ++f) {
        lowest[f] = highest[f] = terms[f].Entry(0);
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t e = terms[f].Entry(i);
            if (e < 0 || e > 255 || e != GetByteTables().entry[f][i]) return false;
            lowest[f] = std::min(lowest[f], e);
            highest[f] = std::max(highest[f], e);
        }
    }
    // Byte sums and differences are exact only if no step wraps; then no
    // result leaves 0..255 either, where the tables' clamp would act.
    if (highest[0] + highest[1] + highest[2] > 255) return false;
    for (int f : {3, 6})
        if (lowest[f] - highest[f + 1] - highest[f + 2] < 0) return false;
    return true;
}

#if NORB_YUV_KERNELS

namespace {

#  define NORB_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// Where the bytes of one channel of 64 pixels lie in the 192 bytes read:
// channel byte k is byte 3k + ch, taken from the first two vectors by index
// (3k + ch) & 127, or from the third where fromThird has bit k.
struct ChannelSplit {
    __m512i index[3];
    __mmask64 fromThird[3];
};

NORB_AVX512 ChannelSplit MakeSplit() {
    ChannelSplit s;
    for (int ch = 0; ch < 3; ++ch) {
        uint8_t idx[64];
        uint64_t third = 0;
        for (int k = 0; k < 64; ++k) {
            const int pos = 3 * k + ch;
            idx[k] = uint8_t(pos & 127);
            if (pos >= 128) third |= uint64_t(1) << k;
        }
        s.index[ch] = _mm512_loadu_si512(idx);
        s.fromThird[ch] = third;
    }
    return s;
}

// Which bytes one step of n column pairs (1 to kAvx512PairStep) reads and
// writes, so that the last step of a row reads and writes only its own pixels.
struct StepMasks {
    __mmask64 rgb[3];  // of the 192 RGB bytes of a row
    __mmask64 luma;    // of the 64 Y bytes of a row
    __mmask32 chroma;  // of the 32 U or V bytes
};

__mmask64 FirstBits(int32_t n) {
    return n <= 0 ? 0 : n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

StepMasks MakeStepMasks(int32_t n) {
    StepMasks m;
    for (int k = 0; k < 3; ++k) m.rgb[k] = FirstBits(6 * n - 64 * k);
    m.luma = FirstBits(2 * n);
    m.chroma = __mmask32(FirstBits(n));
    return m;
}

// Entry x of a 256-byte table for 64 bytes x; high holds bit 7 of each x.
NORB_AVX512 inline __m512i Look(const uint8_t* table, __m512i x, __mmask64 high) {
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(table), x, _mm512_load_si512(table + 64));
    const __m512i up = _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), x, _mm512_load_si512(table + 192));
    return _mm512_mask_blend_epi8(high, low, up);
}

// Up to 64 pixels of one row: Y stored, U and V returned one byte per pixel.
template <bool RedHigh>
NORB_AVX512 inline void ForwardRow(const uint8_t* p, const ChannelSplit& s, const ByteTables& t, const StepMasks& m,
                                   uint8_t* yOut, __m512i& u, __m512i& v) {
    const __m512i a = _mm512_maskz_loadu_epi8(m.rgb[0], p), b = _mm512_maskz_loadu_epi8(m.rgb[1], p + 64),
                  c = _mm512_maskz_loadu_epi8(m.rgb[2], p + 128);
    __m512i plane[3];
    __mmask64 high[3];
    for (int ch = 0; ch < 3; ++ch) {
        plane[ch] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, s.index[ch], b), s.fromThird[ch],
                                                 s.index[ch], c);
        high[ch] = _mm512_movepi8_mask(plane[ch]);
    }
    const int r = RedHigh ? 2 : 0, g = 1, bl = RedHigh ? 0 : 2;
    const uint8_t(&e)[9][256] = t.entry;
    const __m512i yr = Look(e[0], plane[r], high[r]), yg = Look(e[1], plane[g], high[g]),
                  yb = Look(e[2], plane[bl], high[bl]);
    _mm512_mask_storeu_epi8(yOut, m.luma, _mm512_add_epi8(_mm512_add_epi8(yr, yg), yb));
    const __m512i ub = Look(e[3], plane[bl], high[bl]), ur = Look(e[4], plane[r], high[r]),
                  ug = Look(e[5], plane[g], high[g]);
    u = _mm512_sub_epi8(_mm512_sub_epi8(ub, ur), ug);
    const __m512i vr = Look(e[6], plane[r], high[r]), vg = Look(e[7], plane[g], high[g]),
                  vb = Look(e[8], plane[bl], high[bl]);
    v = _mm512_sub_epi8(_mm512_sub_epi8(vr, vg), vb);
}

// The truncated means of the 2 x 2 blocks of two rows of 64 per-pixel bytes.
NORB_AVX512 inline void StoreBlockMeans(__m512i upper, __m512i lower, const StepMasks& m, uint8_t* out) {
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i sums = _mm512_add_epi16(_mm512_maddubs_epi16(upper, ones), _mm512_maddubs_epi16(lower, ones));
    // The zero-masked form of the narrowing with every lane kept: GCC warns about
    // the unmasked one's undefined source.
    const __m256i means = _mm512_maskz_cvtepi16_epi8(~__mmask32(0), _mm512_srli_epi16(sums, 2));
    _mm256_mask_storeu_epi8(out, m.chroma, means);
}

template <bool RedHigh>
NORB_AVX512 void ForwardFrame(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                              uint8_t* y, uint8_t* u, uint8_t* v) {
    const ChannelSplit s = MakeSplit();
    const ByteTables& t = GetByteTables();
    const StepMasks full = MakeStepMasks(kAvx512PairStep), last = MakeStepMasks(pairs % kAvx512PairStep);
    const int32_t cw = width / 2;
    for (int32_t i = 0; i < rowPairs; ++i) {
        const uint8_t* s0 = src + 2 * i * stride;
        const uint8_t* s1 = s0 + stride;
        uint8_t* y0 = y + size_t(2 * i) * width;
        uint8_t* y1 = y0 + width;
        for (int32_t j = 0; j < pairs; j += kAvx512PairStep) {
            const StepMasks& m = pairs - j >= kAvx512PairStep ? full : last;
            __m512i u0, v0, u1, v1;
            ForwardRow<RedHigh>(s0 + 6 * j, s, t, m, y0 + 2 * j, u0, v0);
            ForwardRow<RedHigh>(s1 + 6 * j, s, t, m, y1 + 2 * j, u1, v1);
            StoreBlockMeans(u0, u1, m, u + size_t(i) * cw + j);
            StoreBlockMeans(v0, v1, m, v + size_t(i) * cw + j);
        }
    }
}

// n * i + (mulhi(i << 7, m) + k) >> q for 32 16-bit lanes (see TableFormula).
template <int F>
NORB_AVX512 inline __m512i Term(__m512i x) {
    constexpr TableFormula f = kYuvFormulas[F];
    const __m512i product = _mm512_mulhi_epi16(_mm512_slli_epi16(x, 7), _mm512_set1_epi16(int16_t(f.m)));
    __m512i r = _mm512_srai_epi16(_mm512_add_epi16(product, _mm512_set1_epi16(int16_t(f.k))), f.q);
    if constexpr (f.n == 1) r = _mm512_add_epi16(r, x);
    if constexpr (f.n == 2) r = _mm512_add_epi16(r, _mm512_add_epi16(x, x));
    return r;
}

// Byte of pixel p (0..63) in a channel packed from two vectors of 32 16-bit
// lanes: the packing takes 8 lanes of each vector in turn.
int PackedByte(int p) {
    const int half = p / 32, q = p % 32;
    return 16 * (q / 8) + 8 * half + q % 8;
}

// Where byte m of packed output vector k comes from: channel (64k + m) % 3 of
// pixel (64k + m) / 3. Channels 0 and 1 come from a two-vector permute (index
// bit 6 picks channel 1), channel 2 is merged in where third has the bit.
struct ChannelJoin {
    __m512i index[3];
    __mmask64 third[3];
    __m512i firstPairs, lastPairs;  // 16-bit lanes: pixel i of each half reads pair i / 2 of its half
};

NORB_AVX512 ChannelJoin MakeJoin() {
    ChannelJoin j;
    for (int k = 0; k < 3; ++k) {
        uint8_t idx[64];
        uint64_t third = 0;
        for (int m = 0; m < 64; ++m) {
            const int pos = 64 * k + m, ch = pos % 3;
            idx[m] = uint8_t(PackedByte(pos / 3) + (ch == 1 ? 64 : 0));
            if (ch == 2) third |= uint64_t(1) << m;
        }
        j.index[k] = _mm512_loadu_si512(idx);
        j.third[k] = third;
    }
    int16_t first[32], last[32];
    for (int i = 0; i < 32; ++i) {
        first[i] = int16_t(i / 2);
        last[i] = int16_t(16 + i / 2);
    }
    j.firstPairs = _mm512_loadu_si512(first);
    j.lastPairs = _mm512_loadu_si512(last);
    return j;
}

// One chroma term of 32 pairs, as one 16-bit lane per pixel of each half.
struct PixelTerm {
    __m512i half[2];
};

NORB_AVX512 inline PixelTerm PerPixel(__m512i pairs, const ChannelJoin& j) {
    return {{_mm512_permutexvar_epi16(j.firstPairs, pairs), _mm512_permutexvar_epi16(j.lastPairs, pairs)}};
}

// Up to 64 pixels of one row from their Y and the chroma terms.
template <bool RedHigh>
NORB_AVX512 inline void ReverseRow(const uint8_t* yIn, const PixelTerm& cr, const PixelTerm& cg, const PixelTerm& cb,
                                   const ChannelJoin& j, const StepMasks& m, uint8_t* out) {
    const __m512i t[2] = {Term<9>(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(__mmask32(m.luma), yIn))),
                          Term<9>(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(__mmask32(m.luma >> 32), yIn + 32)))};
    const __m512i r = _mm512_packus_epi16(_mm512_add_epi16(t[0], cr.half[0]), _mm512_add_epi16(t[1], cr.half[1]));
    const __m512i g = _mm512_packus_epi16(_mm512_add_epi16(t[0], cg.half[0]), _mm512_add_epi16(t[1], cg.half[1]));
    const __m512i b = _mm512_packus_epi16(_mm512_add_epi16(t[0], cb.half[0]), _mm512_add_epi16(t[1], cb.half[1]));
    const __m512i& first = RedHigh ? b : r;
    const __m512i& third = RedHigh ? r : b;
    for (int k = 0; k < 3; ++k) {
        const __m512i two = _mm512_permutex2var_epi8(first, j.index[k], g);
        _mm512_mask_storeu_epi8(out + 64 * k, m.rgb[k],
                                _mm512_mask_permutexvar_epi8(two, j.third[k], j.index[k], third));
    }
}

template <bool RedHigh>
NORB_AVX512 void ReverseFrame(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                              const uint8_t* v, uint8_t* dst, ptrdiff_t stride) {
    const ChannelJoin join = MakeJoin();
    const StepMasks full = MakeStepMasks(kAvx512PairStep), last = MakeStepMasks(pairs % kAvx512PairStep);
    const int32_t cw = width / 2;
    for (int32_t i = 0; i < rowPairs; ++i) {
        const uint8_t* y0 = y + size_t(2 * i) * width;
        const uint8_t* y1 = y0 + width;
        uint8_t* d0 = dst + 2 * i * stride;
        uint8_t* d1 = d0 + stride;
        for (int32_t j = 0; j < pairs; j += kAvx512PairStep) {
            const StepMasks& m = pairs - j >= kAvx512PairStep ? full : last;
            const __m512i uu = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m.chroma, u + size_t(i) * cw + j));
            const __m512i vv = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m.chroma, v + size_t(i) * cw + j));
            const PixelTerm cr = PerPixel(Term<10>(vv), join);
            const PixelTerm cg = PerPixel(_mm512_add_epi16(Term<12>(vv), Term<11>(uu)), join);
            const PixelTerm cb = PerPixel(Term<13>(uu), join);
            ReverseRow<RedHigh>(y0 + 2 * j, cr, cg, cb, join, m, d0 + 6 * j);
            ReverseRow<RedHigh>(y1 + 2 * j, cr, cg, cb, join, m, d1 + 6 * j);
        }
    }
}

}  // namespace

bool Avx512KernelUsable() {
    static const bool usable = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512vbmi") && YuvByteTablesHold() &&
                               YuvFormulasMatchTables();
    return usable;
}

void Rgb888ToYuv420Avx512(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                          uint8_t* y, uint8_t* u, uint8_t* v, bool redHigh) {
    (redHigh ? ForwardFrame<true> : ForwardFrame<false>)(width, rowPairs, pairs, src, stride, y, u, v);
}

void Yuv420ToRgb888Avx512(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, uint8_t* dst, ptrdiff_t stride, bool redHigh) {
    (redHigh ? ReverseFrame<true> : ReverseFrame<false>)(width, rowPairs, pairs, y, u, v, dst, stride);
}

#endif

}  // namespace norb::detail
