// UTF-16 strings, and the pair of conversions between narrow text and UTF-16
// that portable code is handed: which narrow encoding applies is the platform's
// to say (platform/text_convert.h), not base's.
#pragma once

#include <norb/types.h>

#include <stddef.h>

#include <string>

namespace norb::detail {

using wstring16 = std::basic_string<wchar16>;

// length < 0: up to the terminating zero.
struct TextWidths {
    std::string (*toNarrow)(const wchar16* text, ptrdiff_t length);
    wstring16 (*toWide)(const char* text, ptrdiff_t length);
};

}  // namespace norb::detail
