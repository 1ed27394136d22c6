// The system's text for a Windows error number, as one line of UTF-8.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/text_convert.h"

namespace norb::detail {

// "error N" when the system has no text for it. Signed, so that any int prints as it is.
inline std::string SystemErrorText(int64_t error) {
    wchar16* text = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar16*>(&text), 0, nullptr);
    std::string result;
    if (n && text) {
        // The system's texts end with ".\r\n" or "\r\n": the log line has its own end.
        while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
        result = WideToNarrow(text, static_cast<ptrdiff_t>(n));
    } else {
        result = "error " + std::to_string(error);
    }
    LocalFree(text);
    return result;
}

}  // namespace norb::detail
