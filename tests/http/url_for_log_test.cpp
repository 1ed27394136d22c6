// URLs as the HTTP code writes them to the log.
#include "http/curl_api.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlForLog, OnlyThePasswordIsHidden) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:80/file", "http://127.0.0.1:80/file"},
        {"http://user:secret@host/file", "http://user:***@host/file"},
        {"https://user:s:e:c@host:443", "https://user:***@host:443"},
        {"http://user@host/file", "http://user@host/file"},
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"http://host?q=a:b@c", "http://host?q=a:b@c"},
        {"http://u:p@q@host/", "http://u:***@host/"},
        {"user:pw@host", "user:***@host"},
        {"http://user@host:8080/file", "http://user@host:8080/file"},
        {"a@b://host/file", "a@b://host/file"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(norb::detail::UrlForLog(c.first.c_str()), c.second) << c.first;
    EXPECT_EQ(norb::detail::UrlForLog(nullptr), "");
}

}  // namespace
