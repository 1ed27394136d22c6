// Bit-plane folding for a byte rule that is no polynomial CRC: r = (r >> 8) ^ t[(r ^ b) & 0xFF]
// for any linear table t, as CCRC32 runs without input reversal.
//
// The rule is linear: with M(r) = (r >> 8) ^ t[r & 0xFF], n bytes b_i take r to
// M^n(r) ^ sum_i M^(n-1-i)(t[b_i]). Split every byte into its eight bits; bit k of all the bytes
// forms a polynomial B_k(y) = sum_i bit_k(b_i) y^(n-1-i), and the message part is
// sum_k B_k(M)(t[1 << k]). Any polynomial X with X(M) = 0 lets each B_k be reduced modulo X
// without changing that sum, and reducing a polynomial modulo X is what carry-less folding does.
// So the eight planes are folded like eight CRCs over X, and what remains of them, 128
// coefficients each, is put back together into 128 bytes that the table rule finishes.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

// What the folding needs of X; the fold keys follow from these in a few multiplications.
struct PlaneFoldKeys {
    uint32_t annihilator;  // X without its y^32 term
    uint32_t barrett;      // floor(y^64 / X) without its y^32 term
    uint32_t y128;         // y^128 mod X
    uint32_t ready;        // 1: never 0, so that zeroed storage reads as not yet worked out
};

PlaneFoldKeys MakePlaneFoldKeys(const uint32_t table[256]);

// Folds the whole 128-byte blocks of p[0..n) (n >= 256) into 128 bytes out whose effect on a
// zero register equals theirs, and returns the bytes consumed.
size_t FoldPlanes(const PlaneFoldKeys& keys, const uint8_t* p, size_t n, uint8_t out[128]);

// y^(128 * blocks) mod X: with it, M^(128 * blocks)(r) = sum_j c_j M^j(r).
uint32_t PlanePower(const PlaneFoldKeys& keys, size_t blocks);

}  // namespace norb::detail
