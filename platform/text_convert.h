// Conversion between narrow text (the active code page: UTF-8 on POSIX) and UTF-16.
#pragma once

#include <norb/types.h>

#include <string>

namespace norb::detail {

using wstring16 = std::basic_string<wchar16>;

// length < 0: up to the terminating zero. Invalid input becomes U+FFFD.
wstring16 NarrowToWide(const char* text, ptrdiff_t length = -1);
std::string WideToNarrow(const wchar16* text, ptrdiff_t length = -1);

// Length up to the terminating zero.
inline size_t WideLength(const wchar16* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace norb::detail
