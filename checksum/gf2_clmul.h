// Multiplication modulo a degree-32 polynomial by PCLMULQDQ and Barrett reduction, for the
// folding keys that are cheaper to work out per call than to store. x86 builds only.
#pragma once

#include <immintrin.h>
#include <stdint.h>

namespace norb::detail {

// P = x^32 + low; quotient is floor(x^64 / P) without its x^32 term (gf2_poly.h BarrettKey).
struct Modulus {
    uint32_t low, quotient;
};

__attribute__((target("pclmul"))) inline uint64_t Clmul(uint64_t a, uint64_t b) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(
        _mm_cvtsi64_si128(static_cast<long long>(a)), _mm_cvtsi64_si128(static_cast<long long>(b)), 0x00)));
}

// a * b mod P, for a and b below degree 32.
__attribute__((target("pclmul"))) inline uint32_t MulMod(Modulus m, uint32_t a, uint32_t b) {
    const uint64_t r = Clmul(a, b);
    const uint64_t q = Clmul(r >> 32, (uint64_t{1} << 32) | m.quotient) >> 32;
    return static_cast<uint32_t>(r ^ Clmul(q, m.low));
}

}  // namespace norb::detail
