// ASCII-only case folding and classification, the rule of every case-insensitive
// comparison in norb: only A-Z and a-z have another case.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace norb::detail {

// Characters are taken as signed values, so nothing above 0x7F is a letter or digit.
template <class Ch>
inline int32_t CharValue(Ch c) {
    if constexpr (sizeof(Ch) == 1) {
        return static_cast<int8_t>(c);
    } else {
        return static_cast<int16_t>(c);
    }
}

template <class Ch>
inline Ch AsciiLower(Ch c) {
    return c >= Ch('A') && c <= Ch('Z') ? static_cast<Ch>(c + ('a' - 'A')) : c;
}

template <class Ch>
inline Ch AsciiUpper(Ch c) {
    return c >= Ch('a') && c <= Ch('z') ? static_cast<Ch>(c - ('a' - 'A')) : c;
}

template <class Ch>
inline bool IsAsciiDigit(Ch c) {
    const int32_t v = CharValue(c);
    return v >= '0' && v <= '9';
}

template <class Ch>
inline bool IsAsciiAlpha(Ch c) {
    const int32_t v = CharValue(c);
    return (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z');
}

template <class Ch>
inline bool SameChar(Ch a, Ch b, bool ignoreCase) {
    return a == b || (ignoreCase && AsciiLower(a) == AsciiLower(b));
}

template <class Ch>
inline bool SameText(const Ch* a, const Ch* b, size_t n, bool ignoreCase) {
    for (size_t i = 0; i < n; ++i) {
        if (!SameChar(a[i], b[i], ignoreCase)) return false;
    }
    return true;
}

// Two zero-terminated texts that differ at most in the case of their letters.
template <class Ch>
inline bool EqualIgnoringCase(const Ch* a, const Ch* b) {
    for (;; ++a, ++b) {
        if (!SameChar(*a, *b, true)) return false;
        if (!*a) return true;
    }
}

}  // namespace norb::detail
