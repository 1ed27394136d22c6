// Carry-less multiplication folding for CRC-32, chosen at run time.
//
// A message M, split into 128-bit blocks, is folded into one 128-bit value A with A ≡ M (mod P):
// moving a block D bits later is A·x^D = A_hi·x^(D+64) + A_lo·x^D, and both products shrink to
// under 96 bits with the keys x^(D+64) mod P and x^D mod P. The CRC of M then equals the CRC of
// the bytes of A from a zero register, which the table code finishes.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

// Engines by rising width; each processor runs the widest it has.
enum class CrcFold { kTable, kPclmul, kAvx512 };

// The widest engine this processor offers for MSB-first CRCs, and for the bit-plane form of
// crc_planes.h (kAvx512 or kTable), both capped by LimitCrcFold.
CrcFold MsbFoldAvailable();
CrcFold PlaneFoldAvailable();

// Caps the engines chosen from now on, so that tests can run each one; kAvx512 lifts the cap.
void LimitCrcFold(CrcFold widest);

// Key pairs {x^(D+64) mod P, x^D mod P} for the fold distances D = 128 and 512 bits; the keys
// for longer distances are worked out from them where an input is long enough to pay for it.
struct MsbFoldKeys {
    uint32_t k128[2];
    uint32_t k512[2];
};

MsbFoldKeys MakeMsbFoldKeys(uint32_t poly);

// Folds the whole 16-byte blocks of p[0..n) (n >= 16) into out, big-endian, with the MSB-first
// register reg XORed into the first four bytes, and returns the bytes consumed. engine is one
// that MsbFoldAvailable allows, other than kTable; table is the byte table of P in the form
// crc32.cpp works with (bswap32 of the MSB-first entries), keys are P's.
size_t FoldMsbFirst(CrcFold engine, const uint32_t* table, const MsbFoldKeys& keys, uint32_t reg, const uint8_t* p,
                    size_t n, uint8_t out[16]);

}  // namespace norb::detail
