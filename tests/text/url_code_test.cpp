/*
 * Runs the URL and HTML coders through tables of input, length and expected result. The output
 * string already holds "pre:" before each call, so a row passes only when the coder appends its
 * result and leaves the earlier text alone. A length of -1 takes the text up to its terminator,
 * and other lengths count characters. Each row sets SCOPED_TRACE, which names the failing input or
 * result.
 */
#include <gtest/gtest.h>

#include "tests/text/text_test_util.h"

namespace {

TEST(UrlCode, Encode) {
    struct Case {
        std::string text;
        // An explicit length also lets a zero byte through: three characters of "a\0b" become
        // "a%00b".
        int32_t length;
        const char* coded;
    } cases[] = {
        {"a b/c.d-e", -1, "a+b/c.d%2De"},
        {"\xE4", -1, "%E4"},
        {"_~:?&=%", -1, "%5F%7E%3A%3F%26%3D%25"},
        {"AZaz09", -1, "AZaz09"},
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {std::string("a\0b", 3), 3, "a%00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coded);
        CBaseStringA out("pre:");
        EncodeURL(c.text.data(), c.length, &out);
        EXPECT_EQ(Str(out), std::string("pre:") + c.coded);
    }
    // A null text must leave the output exactly as it was.
    CBaseStringA out("x");
    EncodeURL(nullptr, -1, &out);
    EXPECT_EQ(Str(out), "x");
}

TEST(UrlCode, Decode) {
    struct Case {
        const char* text;
        int32_t length;
        // A std::string rather than a C string, because "%zz!" decodes to a zero byte followed by
        // "!".
        std::string plain;
    } cases[] = {
        {"a+b%2Fc", -1, "a b/c"}, {"100%25", -1, "100%"},   {"x%4", -1, "x"},
        {"x%", -1, "x"},          {"%41%4a%4A", -1, "AJJ"}, {"%zz!", -1, std::string("\0!", 2)},
        {"%4z", -1, "\x04"},      {"% 5", -1, "\x05"},      {"%-1", -1, "\xff"},
        {"%41", 2, ""},           {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBaseStringA out("pre:");
        DecodeURL(c.text, c.length, &out);
        EXPECT_EQ(Str(out), "pre:" + c.plain);
    }
}

// A reference without its semicolon is dropped, and a value past 16 bits keeps its low 16, so
// 0x1F600 becomes 0xF600.
TEST(HtmlCode, NumericReferences) {
    struct Case {
        const char* text;
        int32_t length;
        u16 wide;
    } cases[] = {
        {"A&#66;C&#x44;", -1, W16("ABCD")},
        {"&#x0x41;", -1, W16("A")},
        {"x&#66", -1, W16("x")},
        {"&#", -1, W16("")},
        {"a&amp;b", -1, W16("a&amp;b")},
        {"&#x1F600;", -1, u16(1, static_cast<wchar16>(0xF600))},
        {"&#20320;&#22909;", -1, W16("\u4F60\u597D")},
        {"&#x4f60z;!", -1, W16("\u4F60!")},
        {"\xE4\xBD\xA0&#33;", -1, W16("\u4F60!")},
        {"ab&#67;", 4, W16("ab")},
        {"abc", 0, W16("")},
        {"&&#65;#", -1, W16("&A#")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBaseStringW out(W16("pre:"), -1);
        HtmlCodeToString(c.text, c.length, &out);
        EXPECT_EQ(Str(out), W16("pre:") + c.wide);
    }
}

}  // namespace
