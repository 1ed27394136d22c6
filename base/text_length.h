// Lengths of zero-terminated texts of either width, for the code that handles
// narrow and UTF-16 text with one template.
#pragma once

#include <stddef.h>

namespace norb::detail {

template <class Ch>
inline size_t TextLength(const Ch* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Length of text, counting no further than limit.
template <class Ch>
inline size_t TextLength(const Ch* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

}  // namespace norb::detail
