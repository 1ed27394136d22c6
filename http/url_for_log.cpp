// URLs as they may appear in the log.
#include "http/curl_api.h"

namespace norb::detail {

std::string UrlForLog(const char* url) {
    if (!url) return std::string();
    std::string text(url);
    // scheme://user:password@host/... : only the password goes.
    const size_t scheme = text.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = text.find_first_of("/?#", start);
    const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start) return text;
    const size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) return text;
    return text.replace(colon + 1, at - colon - 1, "***");
}

}  // namespace norb::detail
