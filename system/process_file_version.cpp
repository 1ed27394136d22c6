// Version texts of executable files.
#include <norb/process.h>

#include <string.h>

#include <string>

#include "platform/process.h"

namespace {

// Copies at most size - 1 characters; a narrow copy is not cut inside a UTF-8 sequence.
void CopyOut(const std::string& text, char* out, int32_t size) {
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(out, text.data(), n);
    out[n] = 0;
}

void CopyOut(const norb::detail::wstring16& text, wchar16* out, int32_t size) {
    const size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    text.copy(out, n);
    out[n] = 0;
}

}  // namespace

extern "C" {

int32_t GetFileVersionA(const char* path, char* out, int32_t size) {
    if (!path) return 0;
    norb::detail::wstring16 value;
    bool hasValue;
    if (!norb::detail::FileVersionText(norb::detail::NarrowToWide(path), &value, &hasValue)) return 0;
    // A size of 0 leaves room for nothing, not even the terminator.
    if (out && size > 0) {
        CopyOut(
            hasValue ? norb::detail::WideToNarrow(value.c_str(), static_cast<ptrdiff_t>(value.size())) : std::string(),
            out, size);
    }
    return 1;
}

int32_t GetFileVersionW(const wchar16* path, wchar16* out, int32_t size) {
    if (!path) return 0;
    norb::detail::wstring16 value;
    bool hasValue;
    if (!norb::detail::FileVersionText(path, &value, &hasValue)) return 0;
    if (out && size > 0) CopyOut(value, out, size);
    return 1;
}

}  // extern "C"
