// FormatString*: printf-style text (the legacy %s / %S rules) in a new array.
#include <norb/text.h>

#include <algorithm>

#include "base/caller_array.h"
#include "base/format.h"
#include "platform/text_convert.h"

namespace norb::detail {
namespace {

// The array is at least 1024 characters and always holds the whole text and its
// terminator: the narrow form sizes it to the text, the wide form in steps of 1024.
template <class C>
C* ToArray(const std::basic_string<C>& text, int32_t* outLength, bool stepped) {
    size_t need = text.size() + 1;
    size_t size = stepped ? (need + 1023) / 1024 * 1024 : std::max<size_t>(need, 1024);
    C* buf = NewCallerArray<C>(size);
    std::copy(text.begin(), text.end(), buf);
    std::fill(buf + text.size(), buf + size, C(0));
    if (outLength) *outLength = static_cast<int32_t>(text.size());
    return buf;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

char* FormatStringValistA(int32_t* outLength, const char* format, va_list args) {
    return ToArray(FormatNarrowV(kSystemTextWidths, format, args), outLength, false);
}

wchar16* FormatStringValistW(int32_t* outLength, const wchar16* format, va_list args) {
    return ToArray(FormatWideV(kSystemTextWidths, format, args), outLength, true);
}

char* FormatStringA(int32_t* outLength, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = FormatStringValistA(outLength, format, args);
    va_end(args);
    return text;
}

wchar16* FormatStringW(int32_t* outLength, const wchar16* format, ...) {
    va_list args;
    va_start(args, format);
    wchar16* text = FormatStringValistW(outLength, format, args);
    va_end(args);
    return text;
}

}  // extern "C"
