// The formatter called as printf is: the format suites' way in.
#pragma once

#include "base/format.h"

#include <stdarg.h>

#include <string>

inline std::string F(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = norb::detail::FormatNarrowV(norb::detail::kSystemTextWidths, format, ap);
    va_end(ap);
    return s;
}
