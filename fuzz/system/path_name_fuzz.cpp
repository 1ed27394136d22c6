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

namespace {

template <typename Ch>
struct Forms;

template <>
struct Forms<char> {
    static constexpr auto Fix = FixToPathNameA;
    static constexpr auto FixFile = FixToFileNameA;
    static constexpr auto Combine = CombinePathNameA;
    static constexpr auto Parent = GetFileParentDirA;
    static constexpr auto Short = GetFileShortNameA;
    static constexpr auto SetExt = SetFileExtNameA;
    static constexpr auto GetExt = GetFileExtNameA;
    static constexpr auto Relative = GetFileRelativePathA;
    static constexpr auto Absolute = GetFileAbsolutePathA;
};

template <>
struct Forms<wchar16> {
    static constexpr auto Fix = FixToPathNameW;
    static constexpr auto FixFile = FixToFileNameW;
    static constexpr auto Combine = CombinePathNameW;
    static constexpr auto Parent = GetFileParentDirW;
    static constexpr auto Short = GetFileShortNameW;
    static constexpr auto SetExt = SetFileExtNameW;
    static constexpr auto GetExt = GetFileExtNameW;
    static constexpr auto Relative = GetFileRelativePathW;
    static constexpr auto Absolute = GetFileAbsolutePathW;
};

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
    using F = Forms<Ch>;
    std::vector<Ch> out(260);
    F::Combine(out.data(), a.c_str(), b.c_str());
    auto inOut = PathBuffer(a);
    F::Combine(inOut.data(), inOut.data(), b.c_str());
    F::Parent(out.data(), a.c_str());
    F::Parent(inOut.data(), inOut.data());
    F::Short(out.data(), a.c_str());
    F::Absolute(out.data(), a.c_str(), b.c_str());
    const Ch* rest = F::Relative(a.c_str(), b.c_str());
    if (rest < a.c_str() || rest > a.c_str() + a.size()) __builtin_trap();
    std::vector<Ch> ext(static_cast<size_t>(std::max(size, 1)));
    F::GetExt(a.c_str(), ext.data(), size);

    // The editing functions work in a 260-character buffer; FixToPathName needs room
    // for one more character, which a 259-character text does not leave.
    auto edited = PathBuffer(a);
    if (std::char_traits<Ch>::length(edited.data()) < 259) F::Fix(edited.data());
    F::FixFile(edited.data());
    F::SetExt(edited.data(), b.c_str());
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
