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

// Vectors kept reduced, each under the index of its leading bit, with a record of what each
// is made of.
struct Basis {
    uint32_t pivot[32] = {};
    uint64_t combo[32] = {};

    // w reduced by the pivots, with its record c brought along.
    uint32_t Reduce(uint32_t w, uint64_t& c) const {
        for (uint32_t todo = w; todo;) {
            const int b = 31 - __builtin_clz(todo);
            if (pivot[b]) {
                w ^= pivot[b];
                c ^= combo[b];
            }
            todo = w & ((uint32_t{1} << b) - 1);
        }
        return w;
    }

    // A reduced nonzero vector and its record.
    void Add(uint32_t w, uint64_t c) {
        const int lead = 31 - __builtin_clz(w);
        pivot[lead] = w;
        combo[lead] = c;
    }

    bool Spans(uint32_t w) const {
        uint64_t unused = 0;
        return !Reduce(w, unused);
    }
};

// Minimal polynomial of the sequence v, m(v), m(m(v)), ...: the first linear dependency, the
// record of which power m^j(v) goes into each pivot telling which powers sum to zero. The powers
// before it go into span as well.
uint64_t MinimalPolynomialOf(const uint32_t m[32], uint32_t v, Basis& span) {
    Basis own;
    uint32_t power = v;
    // 33 vectors of GF(2)^32 are dependent, so the loop ends by j = 32.
    for (int j = 0;; ++j, power = Apply(m, power)) {
        uint64_t c = uint64_t{1} << j;
        const uint32_t rest = own.Reduce(power, c);
        if (!rest) return c;
        own.Add(rest, c);
        uint64_t unused = 0;
        if (const uint32_t outside = span.Reduce(power, unused)) span.Add(outside, 0);
    }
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
    // The lcm of the minimal polynomials of vectors whose invariant subspaces fill the space;
    // a basis vector already inside the subspaces found so far adds nothing.
    uint64_t lcm = 1;
    Basis span;
    for (int i = 0; i < 32 && Degree(lcm) < 32; ++i) {
        if (span.Spans(uint32_t{1} << i)) continue;
        const uint64_t mu = MinimalPolynomialOf(m, uint32_t{1} << i, span);
        lcm = Mul(Div(lcm, Gcd(lcm, mu)), mu);
    }
    return static_cast<uint32_t>(lcm << (32 - Degree(lcm)));
}

}  // namespace norb::detail
