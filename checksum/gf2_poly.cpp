// GF(2) polynomial arithmetic for the folding keys; speed hardly matters here.
#include "checksum/gf2_poly.h"

namespace norb::detail {

namespace {

int Degree(uint64_t a) { return a ? 63 - __builtin_clzll(a) : -1; }

uint64_t Mul(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (; a; a &= a - 1) r ^= b << __builtin_ctzll(a);
    return r;
}

uint64_t Mod(uint64_t a, uint64_t b) {
    for (int d = Degree(b); Degree(a) >= d;) a ^= b << (Degree(a) - d);
    return a;
}

uint64_t Div(uint64_t a, uint64_t b) {
    uint64_t q = 0;
    for (int d = Degree(b); Degree(a) >= d;) {
        const int s = Degree(a) - d;
        q |= uint64_t{1} << s;
        a ^= b << s;
    }
    return q;
}

uint64_t Gcd(uint64_t a, uint64_t b) {
    while (b) {
        const uint64_t r = Mod(a, b);
        a = b;
        b = r;
    }
    return a;
}

uint32_t Apply(const uint32_t m[32], uint32_t v) {
    uint32_t r = 0;
    for (; v; v &= v - 1) r ^= m[__builtin_ctz(v)];
    return r;
}

// Minimal polynomial of the sequence v, m(v), m(m(v)), ...: the first linear dependency.
uint64_t MinimalPolynomialOf(const uint32_t m[32], uint32_t v) {
    uint32_t pivot[32] = {};    // reduced vector whose leading bit is the index
    uint64_t combo[32] = {};    // which powers m^j(v) sum to it
    uint32_t power = v;
    for (int j = 0; j <= 32; ++j, power = Apply(m, power)) {
        uint32_t w = power;
        uint64_t c = uint64_t{1} << j;
        for (int b = 31; b >= 0; --b) {
            if (!((w >> b) & 1) || !pivot[b]) continue;
            w ^= pivot[b];
            c ^= combo[b];
        }
        if (!w) return c;
        const int lead = 31 - __builtin_clz(w);
        pivot[lead] = w;
        combo[lead] = c;
    }
    return 0;  // not reached: 33 vectors of GF(2)^32 are dependent
}

}  // namespace

uint32_t PowerModX(uint32_t low, uint64_t k) {
    uint32_t v = 1;
    for (uint64_t i = 0; i < k; ++i) v = (v & 0x80000000u) ? (v << 1) ^ low : v << 1;
    return v;
}

uint32_t BarrettKey(uint32_t low) {
    // x^64 does not fit 64 bits: divide x^63 and double, then take the last step by hand.
    const uint64_t p = (uint64_t{1} << 32) | low;
    const uint64_t half = Div(uint64_t{1} << 63, p);
    const uint64_t rest = Mod(uint64_t{1} << 63, p) << 1;
    return static_cast<uint32_t>((half << 1) | (Degree(rest) == 32 ? 1 : 0));
}

uint32_t AnnihilatorOf(const uint32_t m[32]) {
    uint64_t lcm = 1;
    for (int i = 0; i < 32 && Degree(lcm) < 32; ++i) {
        const uint64_t mu = MinimalPolynomialOf(m, uint32_t{1} << i);
        lcm = Mul(Div(lcm, Gcd(lcm, mu)), mu);
    }
    return static_cast<uint32_t>(lcm << (32 - Degree(lcm)));
}

}  // namespace norb::detail
