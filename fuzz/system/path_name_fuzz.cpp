// Path text functions on arbitrary texts: every output stays inside a 260-character
// buffer (the buffers are exactly that big, so AddressSanitizer sees any overrun).
#include <norb/system.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text_convert.h"
#include "tests/system/system_api.h"

namespace {

// A caller buffer of 260 characters holding text (cut to 259).
template <typename Ch>
std::vector<Ch> PathBuffer(const std::basic_string<Ch>& text) {
    std::vector<Ch> buffer(260);
    size_t n = std::min<size_t>(text.size(), 259);
    std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), buffer.begin());
    buffer[n] = 0;
    return buffer;
}

template <typename Ch>
void Exercise(const std::basic_string<Ch>& a, const std::basic_string<Ch>& b, int32_t size) {
    using F = Api<Ch>;
    std::vector<Ch> out(260);
    F::CombinePathName(out.data(), a.c_str(), b.c_str());
    auto inOut = PathBuffer(a);
    F::CombinePathName(inOut.data(), inOut.data(), b.c_str());
    F::GetFileParentDir(out.data(), a.c_str());
    F::GetFileParentDir(inOut.data(), inOut.data());
    F::GetFileShortName(out.data(), a.c_str());
    F::GetFileAbsolutePath(out.data(), a.c_str(), b.c_str());
    const Ch* rest = F::GetFileRelativePath(a.c_str(), b.c_str());
    if (rest < a.c_str() || rest > a.c_str() + a.size()) __builtin_trap();
    std::vector<Ch> ext(static_cast<size_t>(std::max(size, 1)));
    F::GetFileExtName(a.c_str(), ext.data(), size);

    // The editing functions work in a 260-character buffer; FixToPathName needs room
    // for one more character, which a 259-character text does not leave.
    auto edited = PathBuffer(a);
    if (std::char_traits<Ch>::length(edited.data()) < 259) F::FixToPathName(edited.data());
    F::FixToFileName(edited.data());
    F::SetFileExtName(edited.data(), b.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int32_t extSize = data[0] % 40 - 2;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = text.find('\0');
    std::string a = text.substr(0, split);
    std::string b = split == std::string::npos ? std::string() : text.substr(split + 1);
    b = b.substr(0, b.find('\0'));
    Exercise<char>(a, b, extSize);
    Exercise<wchar16>(norb::detail::NarrowToWide(a.c_str(), static_cast<ptrdiff_t>(a.size())),
                      norb::detail::NarrowToWide(b.c_str(), static_cast<ptrdiff_t>(b.size())), extSize);
    return 0;
}
