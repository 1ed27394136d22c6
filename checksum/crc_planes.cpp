// AVX-512 bit-plane folding: GFNI turns every eight bytes into eight bit planes, VBMI gathers a
// plane's bytes into one 128-bit lane, VPCLMULQDQ folds the lanes.
#include "checksum/crc_planes.h"

#include "checksum/crc_fold.h"
#include "checksum/gf2_poly.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define NORB_HAVE_PLANES 1
#include "checksum/gf2_clmul.h"
#endif

namespace norb::detail {

PlaneFoldKeys MakePlaneFoldKeys(const uint32_t table[256]) {
    uint32_t m[32];
    for (int i = 0; i < 32; ++i) {
        const uint32_t r = uint32_t{1} << i;
        m[i] = (r >> 8) ^ table[r & 0xFF];
    }
    const uint32_t x = AnnihilatorOf(m);
    return {x, BarrettKey(x), PowerModX(x, 128), 1};
}

#if defined(NORB_HAVE_PLANES)

namespace {

// Byte indices for the two-source byte permutes.
struct Shuffles {
    // Lane l of output h takes plane 4h + l: its byte b is that plane's byte for the eight
    // message bytes 8(15 - b)..., so that the first message byte is the lane's top bit.
    uint8_t gather[2][64];
    // The inverse, with the bytes of every qword in reverse order for the back transposition.
    uint8_t scatter[2][64];
};

constexpr Shuffles MakeShuffles() {
    Shuffles s{};
    for (int h = 0; h < 2; ++h)
        for (int l = 0; l < 4; ++l)
            for (int b = 0; b < 16; ++b) {
                const int group = 15 - b, plane = 4 * h + l;
                s.gather[h][16 * l + b] = static_cast<uint8_t>((group < 8 ? 0 : 64) + 8 * (group % 8) + plane);
            }
    for (int h = 0; h < 2; ++h)
        for (int q = 0; q < 8; ++q)
            for (int j = 0; j < 8; ++j) {
                const int group = 8 * h + q, plane = 7 - j;
                s.scatter[h][8 * q + j] = static_cast<uint8_t>((plane < 4 ? 0 : 64) + 16 * (plane % 4) + 15 - group);
            }
    return s;
}

constexpr Shuffles kShuffles = MakeShuffles();

#define NORB_PLANES __attribute__((target("pclmul,avx512f,avx512bw,avx512vbmi,gfni,vpclmulqdq")))

// One 128-byte block as planes 0-3 (lo) and 4-7 (hi), a plane per 128-bit lane.
struct Planes {
    __m512i lo, hi;
};

NORB_PLANES inline Planes Load(const uint8_t* p) {
    // Byte k of each qword becomes bit k of its eight bytes, the first byte as the top bit.
    const __m512i unit = _mm512_set1_epi64(0x8040201008040201LL);
    const __m512i a = _mm512_gf2p8affine_epi64_epi8(unit, _mm512_loadu_si512(p), 0);
    const __m512i b = _mm512_gf2p8affine_epi64_epi8(unit, _mm512_loadu_si512(p + 64), 0);
    return {_mm512_permutex2var_epi8(a, _mm512_loadu_si512(kShuffles.gather[0]), b),
            _mm512_permutex2var_epi8(a, _mm512_loadu_si512(kShuffles.gather[1]), b)};
}

NORB_PLANES inline __m512i Fold(__m512i a, __m512i k, __m512i b) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x11), _mm512_clmulepi64_epi128(a, k, 0x00), b,
                                     0x96);
}

NORB_PLANES inline Planes Fold(Planes a, __m512i k, Planes b) { return {Fold(a.lo, k, b.lo), Fold(a.hi, k, b.hi)}; }

NORB_PLANES inline __m512i Keys(uint32_t high, uint32_t low) {
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

NORB_PLANES size_t Fold(const PlaneFoldKeys& keys, const uint8_t* p, size_t n, uint8_t out[128]) {
    // Two blocks in flight, 256 bytes a step. y^32 mod X is X's low part.
    const Modulus m{keys.annihilator, keys.barrett};
    const uint32_t y64 = MulMod(m, m.low, m.low), y256 = MulMod(m, keys.y128, keys.y128);
    const __m512i k128 = Keys(MulMod(m, keys.y128, y64), keys.y128);
    const __m512i k256 = Keys(MulMod(m, y256, y64), y256);
    Planes a = Load(p), b = Load(p + 128);
    size_t used = 256;
    for (; used + 256 <= n; used += 256) {
        a = Fold(a, k256, Load(p + used));
        b = Fold(b, k256, Load(p + used + 128));
    }
    a = Fold(a, k128, b);
    if (used + 128 <= n) {
        a = Fold(a, k128, Load(p + used));
        used += 128;
    }
    const __m512i unit = _mm512_set1_epi64(0x0102040810204080LL);
    const __m512i x = _mm512_permutex2var_epi8(a.lo, _mm512_loadu_si512(kShuffles.scatter[0]), a.hi);
    const __m512i y = _mm512_permutex2var_epi8(a.lo, _mm512_loadu_si512(kShuffles.scatter[1]), a.hi);
    _mm512_storeu_si512(out, _mm512_gf2p8affine_epi64_epi8(unit, x, 0));
    _mm512_storeu_si512(out + 64, _mm512_gf2p8affine_epi64_epi8(unit, y, 0));
    return used;
}

}  // namespace

size_t FoldPlanes(const PlaneFoldKeys& keys, const uint8_t* p, size_t n, uint8_t out[128]) {
    return Fold(keys, p, n, out);
}

__attribute__((target("pclmul"))) uint32_t PlanePower(const PlaneFoldKeys& keys, size_t blocks) {
    const Modulus m{keys.annihilator, keys.barrett};
    uint32_t c = 1;
    for (uint32_t square = keys.y128; blocks; blocks >>= 1, square = MulMod(m, square, square))
        if (blocks & 1) c = MulMod(m, c, square);
    return c;
}

#else

size_t FoldPlanes(const PlaneFoldKeys&, const uint8_t*, size_t, uint8_t*) { return 0; }

uint32_t PlanePower(const PlaneFoldKeys&, size_t) { return 0; }

#endif

}  // namespace norb::detail
