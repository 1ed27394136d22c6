// The log form of any URL text: unchanged, or one span after a ':' and before an '@'
// replaced by "***".
#include "http/curl_api.h"

#include <stdlib.h>

#include <string>

namespace {

bool IsMaskOf(const std::string& shown, const std::string& text) {
    for (size_t at = shown.find("***"); at != std::string::npos; at = shown.find("***", at + 1)) {
        const size_t tail = shown.size() - (at + 3);
        if (at == 0 || at > text.size() || tail > text.size() - at) continue;
        if (shown.compare(0, at, text, 0, at) != 0 || text[at - 1] != ':') continue;
        if (shown.compare(at + 3, tail, text, text.size() - tail, tail) != 0) continue;
        if (tail > 0 && shown[at + 3] == '@') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string text(url.c_str());  // up to the first zero, as the function reads it
    const std::string shown = norb::detail::UrlForLog(url.c_str());
    if (shown != text && !IsMaskOf(shown, text)) abort();
    return 0;
}
