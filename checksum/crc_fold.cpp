// PCLMULQDQ and VPCLMULQDQ folding for MSB-first CRC-32; other processors keep to the tables.
#include "checksum/crc_fold.h"

#include <atomic>

#include "checksum/gf2_poly.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define NORB_HAVE_CLMUL 1
#include "checksum/gf2_clmul.h"
#endif

namespace norb::detail {

namespace {

std::atomic<int> gWidest{static_cast<int>(CrcFold::kAvx512)};

CrcFold Capped(CrcFold available) {
    const int widest = gWidest.load(std::memory_order_relaxed);
    return static_cast<int>(available) < widest ? available : static_cast<CrcFold>(widest);
}

}  // namespace

void LimitCrcFold(CrcFold widest) { gWidest.store(static_cast<int>(widest), std::memory_order_relaxed); }

MsbFoldKeys MakeMsbFoldKeys(uint32_t poly) {
    auto pair = [poly](uint32_t* k, uint64_t d) {
        k[0] = PowerModX(poly, d + 64);
        k[1] = PowerModX(poly, d);
    };
    MsbFoldKeys keys;
    pair(keys.k128, 128);
    pair(keys.k512, 512);
    return keys;
}

#if defined(NORB_HAVE_CLMUL)

namespace {

// From here on four 512-bit accumulators pay for working out their keys.
const size_t kWideFrom = 4096;

struct Features {
    bool pclmul, avx512, planes;
};

const Features& Cpu() {
    static const Features features = [] {
        __builtin_cpu_init();
        Features f;
        f.pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
        f.avx512 = f.pclmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("vpclmulqdq");
        f.planes = f.avx512 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
        return f;
    }();
    return features;
}

#define NORB_PCLMUL __attribute__((target("pclmul,ssse3")))
#define NORB_AVX512 __attribute__((target("pclmul,ssse3,avx512f,avx512bw,vpclmulqdq")))

// Byte order reversed, so that bit 127 of a block is the first message bit.
NORB_PCLMUL inline __m128i Load128(const uint8_t* p) {
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

NORB_PCLMUL inline __m128i Keys128(const uint32_t k[2]) { return _mm_set_epi64x(k[0], k[1]); }

NORB_PCLMUL inline __m128i Fold128(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// Folds the 16-byte blocks from used on into a and writes the result out.
NORB_PCLMUL inline size_t Finish(__m128i a, __m128i k128, const uint8_t* p, size_t used, size_t n, uint8_t out[16]) {
    for (; used + 16 <= n; used += 16) a = _mm_xor_si128(Fold128(a, k128), Load128(p + used));
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(a, swap));
    return used;
}

NORB_PCLMUL inline __m128i FirstBlock(uint32_t reg, const uint8_t* p) {
    return _mm_xor_si128(Load128(p), _mm_set_epi32(static_cast<int>(reg), 0, 0, 0));
}

// Four blocks in flight, 64 bytes a step, hide the multiply latency.
NORB_PCLMUL size_t FoldPclmul(const MsbFoldKeys& keys, uint32_t reg, const uint8_t* p, size_t n, uint8_t out[16]) {
    const __m128i k128 = Keys128(keys.k128);
    if (n < 64) return Finish(FirstBlock(reg, p), k128, p, 16, n, out);
    const __m128i k512 = Keys128(keys.k512);
    __m128i a[4] = {FirstBlock(reg, p), Load128(p + 16), Load128(p + 32), Load128(p + 48)};
    size_t used = 64;
    for (; used + 64 <= n; used += 64)
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) a[i] = _mm_xor_si128(Fold128(a[i], k512), Load128(p + used + 16 * i));
    __m128i acc = a[0];
#pragma GCC unroll 4
    for (int i = 1; i < 4; ++i) acc = _mm_xor_si128(Fold128(acc, k128), a[i]);
    return Finish(acc, k128, p, used, n, out);
}

// The 128-bit forms repeated in every lane. (Spelt out: GCC 12's lane broadcast and extract
// warn of an uninitialised value inside its own header.)
NORB_AVX512 inline __m512i Load512(const uint8_t* p) {
    const long long lo = 0x08090A0B0C0D0E0FLL, hi = 0x0001020304050607LL;
    const __m512i swap = _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), swap);
}

NORB_AVX512 inline __m512i Keys512(const uint32_t k[2]) {
    return _mm512_set_epi64(k[0], k[1], k[0], k[1], k[0], k[1], k[0], k[1]);
}

// a folded forward by the distance of k, XORed with b.
NORB_AVX512 inline __m512i Fold512(__m512i a, __m512i k, __m512i b) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x11), _mm512_clmulepi64_epi128(a, k, 0x00), b,
                                     0x96);
}

// a * b mod P: the high half of the product goes through the byte table t, bswap32 of the
// MSB-first entries under the right-shift rule, which leaves high * x^32 mod P.
NORB_PCLMUL uint32_t MulModByTable(const uint32_t* t, uint32_t a, uint32_t b) {
    const uint64_t r = Clmul(a, b);
    uint32_t s = 0;
    for (int k = 3; k >= 0; --k) s = (s >> 8) ^ t[(s ^ (r >> (32 + 8 * k))) & 0xFF];
    return __builtin_bswap32(s) ^ static_cast<uint32_t>(r);
}

// {x^2112, x^2048} mod P from x^512 mod P, with x^64 = (x^32)^2 and x^32 mod P the polynomial,
// which is bswap32(t[1]).
NORB_PCLMUL uint32_t* Keys2048(const uint32_t* t, const MsbFoldKeys& keys, uint32_t k[2]) {
    const uint32_t poly = __builtin_bswap32(t[1]);
    const uint32_t x1024 = MulModByTable(t, keys.k512[1], keys.k512[1]);
    k[1] = MulModByTable(t, x1024, x1024);
    k[0] = MulModByTable(t, k[1], MulModByTable(t, poly, poly));
    return k;
}

// Four 512-bit accumulators, 256 bytes a step, for long inputs; the tail goes down through
// 512 and 128 bits.
NORB_AVX512 size_t FoldAvx512(const uint32_t* table, const MsbFoldKeys& keys, uint32_t reg, const uint8_t* p, size_t n,
                              uint8_t out[16]) {
    if (n < 64) return FoldPclmul(keys, reg, p, n, out);
    const __m512i k512 = Keys512(keys.k512);
    const __m512i first = _mm512_xor_si512(
        Load512(p), _mm512_inserti32x4(_mm512_setzero_si512(), _mm_set_epi32(static_cast<int>(reg), 0, 0, 0), 0));
    __m512i acc = first;
    size_t used = 64;
    if (n >= kWideFrom) {
        uint32_t wide[2];
        const __m512i k2048 = Keys512(Keys2048(table, keys, wide));
        __m512i z[4] = {first, Load512(p + 64), Load512(p + 128), Load512(p + 192)};
        for (used = 256; used + 256 <= n; used += 256)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) z[i] = Fold512(z[i], k2048, Load512(p + used + 64 * i));
        acc = z[0];
#pragma GCC unroll 4
        for (int i = 1; i < 4; ++i) acc = Fold512(acc, k512, z[i]);
    }
    for (; used + 64 <= n; used += 64) acc = Fold512(acc, k512, Load512(p + used));
    const __m128i k128 = Keys128(keys.k128);
    __m128i lanes[4];
    _mm512_storeu_si512(lanes, acc);
    __m128i a = lanes[0];
    for (int i = 1; i < 4; ++i) a = _mm_xor_si128(Fold128(a, k128), lanes[i]);
    return Finish(a, k128, p, used, n, out);
}

}  // namespace

CrcFold MsbFoldAvailable() {
    const Features& f = Cpu();
    return Capped(f.avx512 ? CrcFold::kAvx512 : f.pclmul ? CrcFold::kPclmul : CrcFold::kTable);
}

CrcFold PlaneFoldAvailable() {
    // The planes have no 128-bit engine: a cap below AVX-512 leaves them to the tables.
    const CrcFold f = Capped(Cpu().planes ? CrcFold::kAvx512 : CrcFold::kTable);
    return f == CrcFold::kAvx512 ? f : CrcFold::kTable;
}

size_t FoldMsbFirst(CrcFold engine, const uint32_t* table, const MsbFoldKeys& keys, uint32_t reg, const uint8_t* p,
                    size_t n, uint8_t out[16]) {
    return engine == CrcFold::kAvx512 ? FoldAvx512(table, keys, reg, p, n, out) : FoldPclmul(keys, reg, p, n, out);
}

#else

CrcFold MsbFoldAvailable() { return CrcFold::kTable; }

CrcFold PlaneFoldAvailable() { return CrcFold::kTable; }

size_t FoldMsbFirst(CrcFold, const uint32_t*, const MsbFoldKeys&, uint32_t, const uint8_t*, size_t, uint8_t*) {
    return 0;
}

#endif

}  // namespace norb::detail
