// AVX-512 (BW, VL and VBMI) kernels for RGB888 <-> YUV420, 64 pixels of a row
// per step. Forward, every table term is a byte looked up in registers (see
// ByteTerm), so no formula has to imitate the tables' rounding; back, the
// terms are the AVX2 kernels' fixed-point formulas, each chroma term computed
// once per pair.
#include "imaging/yuv_simd.h"

#include "imaging/yuv_tables.h"

#include <algorithm>
#include <array>

#if NORB_YUV_KERNELS
#include <immintrin.h>
#endif

namespace norb::detail {
namespace {

// One of the nine byte terms the forward kernel adds up per pixel, modulo 256:
// Y = 0 + 1 + 2 + (g >> 1), U = 128 + 3 - 4 - 5, V = 128 + 6 - 7 - 8. Its value
// is sign * table[x] + offset, less x >> 1 for green's Y term, whose table
// would not fit otherwise. Y's offsets add up to its 16; those of U and V
// cancel, and the 128 is added to the block means.
struct ByteTerm {
    const int32_t* table;
    int32_t sign, offset, halfSlope;
    int32_t Value(int32_t x) const { return sign * table[x] + offset - halfSlope * (x >> 1); }
};

std::array<ByteTerm, 9> ByteTerms(const YuvTables& t) {
    return {{{t.yR, 1, 14, 0},
             {t.yG, 1, 1, 1},
             {t.yB, 1, 1, 0},
             {t.uB, 1, 2, 0},
             {t.uR, -1, 1, 0},
             {t.uG, -1, 1, 0},
             {t.vR, 1, 2, 0},
             {t.vG, -1, 1, 0},
             {t.vB, -1, 1, 0}}};
}

// Entry h of a term's pair table is v(2h) + v(2h + 1) - 1: the rounding-up
// byte average of entry x >> 1 and x & 1 is then v(x), as long as v grows by 0
// or 1 from 2h to 2h + 1. 128 entries fit two registers, one permute apiece.
struct PairTables {
    alignas(64) uint8_t entry[9][128];
};

int32_t PairEntry(const ByteTerm& term, int32_t h) { return term.Value(2 * h) + term.Value(2 * h + 1) - 1; }

PairTables BuildPairTables() {
    const auto terms = ByteTerms(GetYuvTables());
    PairTables p{};
    for (int f = 0; f < 9; ++f)
        for (int32_t h = 0; h < 128; ++h) p.entry[f][h] = static_cast<uint8_t>(PairEntry(terms[f], h));
    return p;
}

const PairTables& GetPairTables() {
    static const PairTables tables = BuildPairTables();
    return tables;
}

}  // namespace

bool YuvPairTablesHold() {
    const YuvTables& t = GetYuvTables();
    const auto terms = ByteTerms(t);
    for (int f = 0; f < 9; ++f) {
        for (int32_t h = 0; h < 128; ++h) {
            const int32_t e = PairEntry(terms[f], h);
            if (e < 0 || e > 255 || e != GetPairTables().entry[f][h]) return false;
        }
        // What the kernel computes for every byte x.
        for (int32_t x = 0; x < 256; ++x)
            if ((GetPairTables().entry[f][x >> 1] + (x & 1) + 1) >> 1 != terms[f].Value(x)) return false;
    }
    // Modulo 256 the sums are exact; they are the true values if these lie
    // in 0..255 (U and V less 128 in -128..127), where the clamp does nothing.
    auto lowest = [](const int32_t* a) { return *std::min_element(a, a + 256); };
    auto highest = [](const int32_t* a) { return *std::max_element(a, a + 256); };
    return lowest(t.yR) + lowest(t.yG) + lowest(t.yB) + 16 >= 0 &&
           highest(t.yR) + highest(t.yG) + highest(t.yB) + 16 <= 255 &&
           lowest(t.uR) + lowest(t.uG) + lowest(t.uB) >= -128 && highest(t.uR) + highest(t.uG) + highest(t.uB) <= 127 &&
           lowest(t.vR) + lowest(t.vG) + lowest(t.vB) >= -128 && highest(t.vR) + highest(t.vG) + highest(t.vB) <= 127;
}

#if NORB_YUV_KERNELS

namespace {

#define NORB_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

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
            idx[k] = static_cast<uint8_t>(pos & 127);
            if (pos >= 128) third |= static_cast<uint64_t>(1) << k;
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

__mmask64 FirstBits(int32_t n) { return n <= 0 ? 0 : n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1; }

StepMasks MakeStepMasks(int32_t n) {
    StepMasks m;
    for (int k = 0; k < 3; ++k) m.rgb[k] = FirstBits(6 * n - 64 * k);
    m.luma = FirstBits(2 * n);
    m.chroma = __mmask32(FirstBits(n));
    return m;
}

// Term v(x) of 64 bytes x, from the pair table in two registers, given
// half = x >> 1 (bit 7 is not read) and odd = x & 1.
NORB_AVX512 inline __m512i Look(const __m512i (&table)[2], __m512i half, __m512i odd) {
    return _mm512_avg_epu8(_mm512_permutex2var_epi8(table[0], half, table[1]), odd);
}

// Up to 64 pixels of one row: Y stored, U and V less 128 returned one signed
// byte per pixel.
template <bool RedHigh>
NORB_AVX512 inline void ForwardRow(const uint8_t* p, const ChannelSplit& s, const __m512i (&t)[9][2],
                                   const StepMasks& m, uint8_t* yOut, __m512i& u, __m512i& v) {
    const __m512i a = _mm512_maskz_loadu_epi8(m.rgb[0], p), b = _mm512_maskz_loadu_epi8(m.rgb[1], p + 64),
                  c = _mm512_maskz_loadu_epi8(m.rgb[2], p + 128);
    __m512i half[3], odd[3];
    for (int ch = 0; ch < 3; ++ch) {
        const __m512i x =
            _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, s.index[ch], b), s.fromThird[ch], s.index[ch], c);
        // A 16-bit shift: the bit it moves into bit 7 of each low byte is never read.
        half[ch] = _mm512_srli_epi16(x, 1);
        odd[ch] = _mm512_and_si512(x, _mm512_set1_epi8(1));
    }
    constexpr int r = RedHigh ? 2 : 0, g = 1, bl = RedHigh ? 0 : 2;
    const __m512i greenHalf = _mm512_and_si512(half[g], _mm512_set1_epi8(0x7F));
    const __m512i y = _mm512_add_epi8(_mm512_add_epi8(Look(t[0], half[r], odd[r]), Look(t[1], half[g], odd[g])),
                                      _mm512_add_epi8(Look(t[2], half[bl], odd[bl]), greenHalf));
    _mm512_mask_storeu_epi8(yOut, m.luma, y);
    u = _mm512_sub_epi8(_mm512_sub_epi8(Look(t[3], half[bl], odd[bl]), Look(t[4], half[r], odd[r])),
                        Look(t[5], half[g], odd[g]));
    v = _mm512_sub_epi8(_mm512_sub_epi8(Look(t[6], half[r], odd[r]), Look(t[7], half[g], odd[g])),
                        Look(t[8], half[bl], odd[bl]));
}

// The truncated means of the 2 x 2 blocks of two rows of 64 per-pixel values,
// each given less 128 as a signed byte.
NORB_AVX512 inline void StoreBlockMeans(__m512i upper, __m512i lower, const StepMasks& m, uint8_t* out) {
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i sums = _mm512_add_epi16(_mm512_maddubs_epi16(ones, upper), _mm512_maddubs_epi16(ones, lower));
    const __m512i means = _mm512_add_epi16(_mm512_srai_epi16(sums, 2), _mm512_set1_epi16(128));
    // The zero-masked form of the narrowing with every lane kept: GCC warns about
    // the unmasked one's undefined source.
    _mm256_mask_storeu_epi8(out, m.chroma, _mm512_maskz_cvtepi16_epi8(~__mmask32(0), means));
}

template <bool RedHigh>
NORB_AVX512 void ForwardFrame(int32_t width, int32_t rowPairs, int32_t pairs, const uint8_t* src, ptrdiff_t stride,
                              uint8_t* y, uint8_t* u, uint8_t* v) {
    const ChannelSplit s = MakeSplit();
    __m512i t[9][2];
    for (int f = 0; f < 9; ++f)
        for (int k = 0; k < 2; ++k) t[f][k] = _mm512_loadu_si512(GetPairTables().entry[f] + 64 * k);
    const StepMasks full = MakeStepMasks(kAvx512PairStep), last = MakeStepMasks(pairs % kAvx512PairStep);
    const int32_t cw = width / 2;
    for (int32_t i = 0; i < rowPairs; ++i) {
        const uint8_t* s0 = src + 2 * i * stride;
        const uint8_t* s1 = s0 + stride;
        uint8_t* y0 = y + static_cast<size_t>(2 * i) * width;
        uint8_t* y1 = y0 + width;
        for (int32_t j = 0; j < pairs; j += kAvx512PairStep) {
            const StepMasks& m = pairs - j >= kAvx512PairStep ? full : last;
            __m512i u0, v0, u1, v1;
            ForwardRow<RedHigh>(s0 + 6 * j, s, t, m, y0 + 2 * j, u0, v0);
            ForwardRow<RedHigh>(s1 + 6 * j, s, t, m, y1 + 2 * j, u1, v1);
            StoreBlockMeans(u0, u1, m, u + static_cast<size_t>(i) * cw + j);
            StoreBlockMeans(v0, v1, m, v + static_cast<size_t>(i) * cw + j);
        }
    }
}

// n * i + (mulhi(i << 7, m) + k) >> q for 32 16-bit lanes (see TableFormula).
template <int F>
NORB_AVX512 inline __m512i Term(__m512i x) {
    constexpr TableFormula f = kYuvFormulas[F];
    const __m512i product = _mm512_mulhi_epi16(_mm512_slli_epi16(x, 7), _mm512_set1_epi16(static_cast<int16_t>(f.m)));
    __m512i r = _mm512_srai_epi16(_mm512_add_epi16(product, _mm512_set1_epi16(static_cast<int16_t>(f.k))), f.q);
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
            idx[m] = static_cast<uint8_t>(PackedByte(pos / 3) + (ch == 1 ? 64 : 0));
            if (ch == 2) third |= static_cast<uint64_t>(1) << m;
        }
        j.index[k] = _mm512_loadu_si512(idx);
        j.third[k] = third;
    }
    int16_t first[32], last[32];
    for (int i = 0; i < 32; ++i) {
        first[i] = static_cast<int16_t>(i / 2);
        last[i] = static_cast<int16_t>(16 + i / 2);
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
        const uint8_t* y0 = y + static_cast<size_t>(2 * i) * width;
        const uint8_t* y1 = y0 + width;
        uint8_t* d0 = dst + 2 * i * stride;
        uint8_t* d1 = d0 + stride;
        for (int32_t j = 0; j < pairs; j += kAvx512PairStep) {
            const StepMasks& m = pairs - j >= kAvx512PairStep ? full : last;
            const __m512i uu =
                _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m.chroma, u + static_cast<size_t>(i) * cw + j));
            const __m512i vv =
                _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m.chroma, v + static_cast<size_t>(i) * cw + j));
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
                               __builtin_cpu_supports("avx512vbmi") && YuvPairTablesHold() && YuvFormulasMatchTables();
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
