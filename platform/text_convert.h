// Conversion between narrow text (the active code page: UTF-8 on POSIX) and UTF-16.
#pragma once

#include <norb/types.h>

#include <string>

#include "base/text_widths.h"

namespace norb::detail {

// length < 0: up to the terminating zero. Invalid input becomes U+FFFD.
wstring16 NarrowToWide(const char* text, ptrdiff_t length = -1);
std::string WideToNarrow(const wchar16* text, ptrdiff_t length = -1);

// The two conversions above, for portable code that is handed them.
inline constexpr TextWidths kSystemTextWidths{&WideToNarrow, &NarrowToWide};

}  // namespace norb::detail
