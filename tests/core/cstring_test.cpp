// C-string helpers: bounded and case-insensitive searches, ASCII classification.
#include <norb/core.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// Checks searches and character tests on plain C strings in narrow and wide form. Results are
// compared as pointers into the searched text, so the position counts and not only the hit. Case
// folding and the digit and letter tests cover ASCII alone, and other characters have to pass
// through unchanged or be rejected.
TEST(CStringHelpers, SearchesIgnoringCase) {
    const char* hello = "Hello World";
    EXPECT_EQ(stristr(hello, "WORLD"), hello + 6);
    EXPECT_EQ(stristr(hello, "Worlds"), nullptr);
    EXPECT_EQ(stristr(hello, ""), hello);
    EXPECT_EQ(stristr("", ""), nullptr);
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    EXPECT_EQ(stristr("\xC3\xA9", "\xC3\x89"), nullptr);  // only A-Z fold

    const char* abc = "abcdef";
    struct Case {
        int32_t textLength;
        const char* find;
        int32_t findLength;
        int32_t at;  // -1: no match
    };
    // With a length of 3 only "abc" is searched, so "cd" is cut off; with 4 it is found at index
    // 2. An empty search text matches at index 0, except in an empty text.
    const Case cases[] = {{3, "cd", 2, -1}, {4, "cd", 2, 2}, {-1, "DEF", -1, 3},
                          {6, "x", 0, 0},   {0, "", 0, -1},  {2, "abc", -1, -1}};
    for (const Case& k : cases) {
        const char* r = strnistr(abc, k.textLength, k.find, k.findLength);
        EXPECT_EQ(r, k.at < 0 ? nullptr : abc + k.at) << k.find << " " << k.textLength;
    }
    const char zeros[] = {'a', 0, 'B', 0};
    // Explicit lengths make a zero an ordinary character: the match starts at the zero at index 1,
    // and 'b' folds onto 'B'.
    EXPECT_EQ(strnistr(zeros, 4, "\0b", 2), zeros + 1);

    const wchar16* wide = W16("Hello World");
    EXPECT_EQ(wcsistr(wide, W16("wORLD")), wide + 6);
    // The low bytes of these units are 0x41 and 0x61, 'A' and 'a'; the search must compare all 16
    // bits.
    const wchar16 high[] = {0x0141, 0x0161, 0};
    EXPECT_EQ(wcsistr(high, W16("a")), nullptr);
    EXPECT_EQ(wcsnistr(W16("abcdef"), 4, W16("CD"), 2) != nullptr, true);
    EXPECT_EQ(wcsnistr(W16("abcdef"), 3, W16("CD"), 2), nullptr);
}

TEST(CStringHelpers, BoundedCharSearch) {
    const char text[] = {'a', 'b', 0, 'c', static_cast<char>(0xE9)};
    EXPECT_EQ(strnchr("abc", 2, 'c'), nullptr);
    EXPECT_EQ(strnchr(text, 5, 'c'), text + 3);
    // The byte 0xE9 is compared as a signed char, 233 - 256 = -23, so the int 0xE9 does not match
    // it. Wide characters are unsigned, and there only 0xFFE9 matches.
    EXPECT_EQ(strnchr(text, 5, -23), text + 4);
    EXPECT_EQ(strnchr(text, 5, 0xE9), nullptr);
    EXPECT_EQ(strnchr(text, 0, 'a'), nullptr);
    EXPECT_EQ(strnchr(nullptr, 5, 'a'), nullptr);
    const wchar16 wide[] = {u'a', 0, 0xFFE9};
    EXPECT_EQ(wcsnchr(wide, 3, 0xFFE9), wide + 2);
    EXPECT_EQ(wcsnchr(wide, 3, -23), nullptr);
}

TEST(CStringHelpers, ClassifyAndChangeCase) {
    struct Case {
        const char* text;
        int32_t digit, alpha;
    };
    // An empty text passes both tests because no character fails, while null fails both.
    const Case cases[] = {{"", 1, 1},     {nullptr, 0, 0}, {"12a3", 0, 0},
                          {"0123", 1, 0}, {"AbZ", 0, 1},   {"\xC3\xA9", 0, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(IsDigitStringA(k.text), k.digit) << (k.text ? k.text : "null");
        EXPECT_EQ(IsAlphaStringA(k.text), k.alpha) << (k.text ? k.text : "null");
        if (!k.text) continue;
        const std::basic_string<wchar16> wide(k.text, k.text + strlen(k.text));
        EXPECT_EQ(IsDigitStringW(wide.c_str()), k.digit);
        EXPECT_EQ(IsAlphaStringW(wide.c_str()), k.alpha);
    }
    char text[] = "aZ\xE9-q";
    ToUpperStringA(text);
    EXPECT_STREQ(text, "AZ\xE9-Q");
    ToLowerStringA(text);
    EXPECT_STREQ(text, "az\xE9-q");
    ToUpperStringA(nullptr);
    wchar16 wide[] = {u'a', 0x00E9, u'Z', 0};
    ToUpperStringW(wide);
    EXPECT_EQ(wide[0], u'A');
    EXPECT_EQ(wide[1], 0x00E9);
    ToLowerStringW(wide);
    EXPECT_EQ(wide[2], u'z');
}

}  // namespace
