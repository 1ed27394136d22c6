// Polynomials over GF(2) of degree up to 63, one bit per coefficient (bit k: x^k). The folding
// keys of the CRC engines are worked out with these once per parameter set.
#pragma once

#include <stdint.h>

namespace norb::detail {

// x^k mod P for the degree-32 polynomial P whose low 32 bits are low.
uint32_t PowerModX(uint32_t low, uint64_t k);

// The low 32 bits of floor(x^64 / P), whose degree is 32: the Barrett quotient key.
uint32_t BarrettKey(uint32_t low);

// A monic polynomial of degree 32 that annihilates the linear map m of GF(2)^32 (m[i] is the
// image of bit i), returned without its x^32 term: the minimal polynomial of m times a power of x.
uint32_t AnnihilatorOf(const uint32_t m[32]);

}  // namespace norb::detail
