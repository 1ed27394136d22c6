// printf-style formatting with the legacy rules norb's callers were written for:
// narrow formats take %s narrow and %S / %ls UTF-16; wide formats take %s UTF-16 and
// %S narrow (%c / %C likewise); %I64d, %I64u, %I32d and friends are accepted.
// Results have no length limit. Text of the other width is converted through the
// widths the caller hands in (the platform's: kSystemTextWidths).
#pragma once

#include <norb/types.h>

#include <stdarg.h>
#include <string>

#include "base/text_widths.h"

namespace norb::detail {

std::string FormatNarrowV(const TextWidths& widths, const char* format, va_list args);
wstring16 FormatWideV(const TextWidths& widths, const wchar16* format, va_list args);

}  // namespace norb::detail
