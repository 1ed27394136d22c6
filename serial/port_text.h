// Port texts in the two widths of the A and W functions.
#pragma once

#include "platform/text_convert.h"

#include <string>

namespace norb::detail {

inline std::string PortTextA(const std::string& text) { return text; }
inline wstring16 PortTextW(const std::string& text) {
    return NarrowToWide(text.c_str(), static_cast<ptrdiff_t>(text.size()));
}

}  // namespace norb::detail
