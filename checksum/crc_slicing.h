// Table-driven CRC folding several bytes per step (slicing-by-N) for any linear byte table.
//
// Row 0 of a table set is the per-byte table of the update rule; row m gives the effect of a
// byte followed by m zero bytes. Because every CRC table is linear, XORing one lookup per byte
// of a block reproduces the byte-at-a-time result exactly, whatever the polynomial.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace norb::detail {

inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint32_t Reverse32(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

inline uint16_t Reverse16(uint16_t v) { return static_cast<uint16_t>(Reverse32(v) >> 16); }

inline uint8_t Reverse8(uint8_t v) { return static_cast<uint8_t>(Reverse32(v) >> 24); }

// Right-shift rule r = (r >> 8) ^ t0[(r ^ b) & 0xFF], one byte at a time.
template <typename T>
T BytesRight(const T* t0, T r, const uint8_t* p, size_t n) {
    while (n--) r = static_cast<T>((r >> 8) ^ t0[(r ^ *p++) & 0xFF]);
    return r;
}

// Left-shift 16-bit rule r = (r << 8) ^ t0[(r >> 8) ^ b], one byte at a time.
inline uint16_t BytesLeft16(const uint16_t* t0, uint16_t r, const uint8_t* p, size_t n) {
    while (n--) r = static_cast<uint16_t>((r << 8) ^ t0[((r >> 8) ^ *p++) & 0xFF]);
    return r;
}

// Right-shift rule: rows 1..S-1 from row 0.
template <typename T, int S>
void BuildRightSlices(T (*t)[256]) {
    for (int m = 1; m < S; ++m)
        for (int i = 0; i < 256; ++i) {
            const T prev = t[m - 1][i];
            t[m][i] = static_cast<T>((prev >> 8) ^ t[0][prev & 0xFF]);
        }
}

// Folds n bytes into r by the right-shift rule; S is a multiple of 8.
template <typename T, int S>
T FoldRight(const T (*t)[256], T r, const uint8_t* p, size_t n) {
    static_assert(S % 8 == 0 && sizeof(T) <= 8, "slices come in whole 64-bit words");
    while (n >= static_cast<size_t>(S)) {
        uint64_t w[S / 8];
#pragma GCC unroll 4
        for (int i = 0; i < S / 8; ++i) w[i] = LoadLE64(p + 8 * i);
        // Only the low sizeof(T) bytes carry r. Those lookups come last in the XOR chain, so the
        // next block waits on few of them; the others run ahead.
        const uint64_t low = w[0] ^ r;
        T acc = 0;
#pragma GCC unroll 4
        for (int i = S / 8 - 1; i >= 0; --i) {
#pragma GCC unroll 8
            for (int j = 7; j >= 0; --j) {
                const uint64_t v = (i == 0 && j < static_cast<int>(sizeof(T))) ? low : w[i];
                acc ^= t[S - 1 - (8 * i + j)][(v >> (8 * j)) & 0xFF];
            }
        }
        r = acc;
        p += S;
        n -= S;
    }
    return BytesRight(t[0], r, p, n);
}

// Left-shift 16-bit rule: rows 1..S-1 from row 0.
template <int S>
void BuildLeftSlices16(uint16_t (*t)[256]) {
    for (int m = 1; m < S; ++m)
        for (int i = 0; i < 256; ++i) {
            const uint16_t prev = t[m - 1][i];
            t[m][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
}

// Folds n bytes into r by the left-shift 16-bit rule; S is a multiple of 8.
template <int S>
uint16_t FoldLeft16(const uint16_t (*t)[256], uint16_t r, const uint8_t* p, size_t n) {
    static_assert(S % 8 == 0, "slices come in whole 64-bit words");
    while (n >= static_cast<size_t>(S)) {
        uint64_t w[S / 8];
#pragma GCC unroll 4
        for (int i = 0; i < S / 8; ++i) w[i] = LoadBE64(p + 8 * i);
        // As in FoldRight: the two bytes that carry r come last in the chain.
        const uint64_t high = w[0] ^ (static_cast<uint64_t>(r) << 48);
        uint16_t acc = 0;
#pragma GCC unroll 4
        for (int i = S / 8 - 1; i >= 0; --i) {
#pragma GCC unroll 8
            for (int j = 7; j >= 0; --j) {
                const uint64_t v = (i == 0 && j < 2) ? high : w[i];
                acc ^= t[S - 1 - (8 * i + j)][(v >> (56 - 8 * j)) & 0xFF];
            }
        }
        r = acc;
        p += S;
        n -= S;
    }
    return BytesLeft16(t[0], r, p, n);
}

}  // namespace norb::detail
