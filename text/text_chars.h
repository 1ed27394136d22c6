// Character helpers shared by the narrow and wide text functions: one template
// serves both widths, so the A and W forms cannot drift apart.
#pragma once

#include <norb/types.h>

#include <stddef.h>
#include <stdint.h>

#include <limits>

#include "base/text_length.h"

namespace norb::detail {

// A character's code as an unsigned value of its own width.
inline uint32_t CharCode(char c) { return static_cast<unsigned char>(c); }
inline uint32_t CharCode(wchar16 c) { return static_cast<uint16_t>(c); }

// Resolves a length where any negative value means "up to the terminator";
// a null text is empty.
template <class C>
size_t ResolveLength(const C* text, int32_t length) {
    if (!text) return 0;
    return length < 0 ? TextLength(text) : static_cast<size_t>(length);
}

// Value 0..15 of a hex digit, or -1.
template <class C>
int HexDigitValue(C c) {
    uint32_t v = CharCode(c);
    if (v >= '0' && v <= '9') return static_cast<int>(v - '0');
    if (v >= 'a' && v <= 'f') return static_cast<int>(v - 'a' + 10);
    if (v >= 'A' && v <= 'F') return static_cast<int>(v - 'A' + 10);
    return -1;
}

template <class C>
bool IsHexPrefix(const C* text) {
    return CharCode(text[0]) == '0' && (CharCode(text[1]) == 'x' || CharCode(text[1]) == 'X');
}

inline bool IsAsciiLetter(uint32_t v) { return (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z'); }

// Equal, or both ASCII letters differing only in bit 5.
template <class C>
bool EqualNoCase(C a, C b) {
    uint32_t x = CharCode(a), y = CharCode(b);
    return x == y || ((x ^ y) == 0x20 && IsAsciiLetter(x) && IsAsciiLetter(y));
}

template <class C>
bool IsSpaceChar(C c) {
    uint32_t v = CharCode(c);
    return v == ' ' || (v >= '\t' && v <= '\r');
}

// strtoll over at most n characters (stopping at a zero): leading white space,
// an optional sign, decimal digits; saturates instead of overflowing.
template <class C>
int64_t ParseDecimal(const C* text, size_t n) {
    size_t i = 0;
    while (i < n && IsSpaceChar(text[i])) ++i;
    bool negative = false;
    if (i < n && (CharCode(text[i]) == '-' || CharCode(text[i]) == '+')) negative = CharCode(text[i++]) == '-';
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    bool saturated = false;
    for (; i < n; ++i) {
        uint32_t v = CharCode(text[i]);
        if (v < '0' || v > '9') break;
        if (saturated) continue;
        if (value > (limit - (v - '0')) / 10) {
            value = limit;
            saturated = true;
        } else {
            value = value * 10 + (v - '0');
        }
    }
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// The C library's atoi over at most n characters: the 64-bit value cut to
// 32 bits, as atoi behaves on LP64 systems; never undefined on overflow.
template <class C>
int32_t AtoiN(const C* text, size_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ParseDecimal(text, n))));
}

template <class C>
int32_t Atoi(const C* text) {
    return AtoiN(text, std::numeric_limits<size_t>::max());
}

}  // namespace norb::detail
