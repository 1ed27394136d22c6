// Carry-less multiplication folding for MSB-first CRC-32 (x86 PCLMULQDQ).
//
// A message M, split into 128-bit blocks, is folded into one 128-bit value A with A ≡ M (mod P):
// A·x^128 = A_hi·x^192 + A_lo·x^128, and both products shrink to under 96 bits with the
// constants x^192 mod P and x^128 mod P. The CRC of M then equals the CRC of the 16 bytes of A
// from a zero register, which the table code finishes; no reduction step of its own is needed.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

// x^k mod P for the degree-32 polynomial P whose low 32 bits are poly.
uint64_t PowerModX(uint32_t poly, int k);

// Folds the whole 16-byte blocks of p[0..n) (n >= 16) into out, big-endian, with the MSB-first
// register reg XORed into the first four bytes, and returns the bytes consumed. Returns 0 and
// leaves out alone where the processor has no carry-less multiplication.
size_t FoldClmul(uint64_t x128, uint64_t x192, uint32_t reg, const uint8_t* p, size_t n,
                 uint8_t out[16]);

}  // namespace norb::detail
