// PCLMULQDQ folding for CRC-32; other processors keep to the tables.
#include "checksum/crc_clmul.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#  define NORB_HAVE_CLMUL 1
#  include <immintrin.h>
#endif

namespace norb::detail {

uint64_t PowerModX(uint32_t poly, int k) {
    uint32_t v = 1;
    // Each pass multiplies by x; a bit leaving position 31 stands for x^32 and is replaced by
    // poly, so k = 32 returns poly itself.
    for (int i = 0; i < k; ++i) v = (v & 0x80000000u) ? (v << 1) ^ poly : v << 1;
    return v;
}

#if defined(NORB_HAVE_CLMUL)

namespace {

bool ClmulAvailable() {
    // Detection runs once, on the first call, and later calls reuse the answer.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    }();
    return available;
}

// The target attribute enables these instructions for this function alone, so it may run only
// after ClmulAvailable returns true.
__attribute__((target("pclmul,ssse3"))) size_t Fold(uint64_t x128, uint64_t x192, uint32_t reg,
                                                    const uint8_t* p, size_t n, uint8_t out[16]) {
    // Byte order reversed, so that bit 127 of the register is the first message bit.
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // x192 sits in the high half to meet a's high half under selector 0x11, x128 in the low half
    // for 0x00.
    const __m128i k = _mm_set_epi64x(static_cast<long long>(x192), static_cast<long long>(x128));
    __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
    // After the swap the first four message bytes occupy the top 32-bit lane.
    a = _mm_xor_si128(a, _mm_set_epi32(static_cast<int>(reg), 0, 0, 0));
    size_t used = 16;
    // A partial block stays unread: n = 40 returns 32.
    for (; used + 16 <= n; used += 16) {
        const __m128i high = _mm_clmulepi64_si128(a, k, 0x11);
        const __m128i low = _mm_clmulepi64_si128(a, k, 0x00);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + used)), swap);
        a = _mm_xor_si128(_mm_xor_si128(high, low), b);
    }
    // The swap is its own inverse, restoring message order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(a, swap));
    return used;
}

}  // namespace

size_t FoldClmul(uint64_t x128, uint64_t x192, uint32_t reg, const uint8_t* p, size_t n,
                 uint8_t out[16]) {
    // Fold loads 16 bytes unconditionally, hence the length test.
    if (n < 16 || !ClmulAvailable()) return 0;
    return Fold(x128, x192, reg, p, n, out);
}

#else

size_t FoldClmul(uint64_t, uint64_t, uint32_t, const uint8_t*, size_t, uint8_t*) { return 0; }

#endif

}  // namespace norb::detail
