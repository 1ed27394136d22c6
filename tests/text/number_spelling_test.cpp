/*
 * Checks three ways of spelling numbers: base 36 text, fixed-width digits in a chosen base, and
 * Chinese numerals. Base 36 is tested in both directions, the other two only from number to text.
 * Narrow and wide forms share their tables, except that the Chinese forms produce different
 * wording and so carry one expected text each. Output sizes and lengths are tried at their limits
 * to show what gets cut and what stays untouched.
 */
#include <gtest/gtest.h>

#include "tests/text/text_test_util.h"

namespace {

TEST(Radix36, DigitsAppendToTheString) {
    // Each value is written and then read back. 1295 is 35 * 36 + 35, the largest two-digit value,
    // and the 64-bit maximum needs thirteen digits.
    struct Case {
        uint64_t value;
        const char* text;
    } cases[] = {{0, "0"}, {35, "Z"}, {36, "10"}, {1295, "ZZ"}, {18446744073709551615ull, "3W5E11264SGSF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBaseStringA a;
        CBaseStringW w;
        ConvertNumberToRadix36StringA(c.value, &a);
        ConvertNumberToRadix36StringW(c.value, &w);
        EXPECT_EQ(Str(a), c.text);
        EXPECT_EQ(Str(w), U(c.text));
        EXPECT_EQ(ConvertRadix36StringToNumberA(c.text, -1), c.value);
        EXPECT_EQ(ConvertRadix36StringToNumberW(U(c.text).c_str(), -1), c.value);
    }
    // Existing text is kept, so a caller that wants only the number must start with an empty
    // string.
    CBaseStringA id("ID");
    CBaseStringW wid(W16("ID"), -1);
    ConvertNumberToRadix36StringA(35, &id);
    ConvertNumberToRadix36StringW(35, &wid);
    EXPECT_EQ(Str(id), "IDZ");
    EXPECT_EQ(Str(wid), U("IDZ"));
}

TEST(Radix36, ReadingCountsStrangersAsZero) {
    // An unknown character still takes up a place: "1-1" is 1 * 1296 + 0 * 36 + 1 = 1297. Case
    // does not matter, and -5 reads to the terminator just as -1 does.
    struct Case {
        const char* text;
        int32_t length;
        uint64_t value;
    } cases[] = {
        {"zz", -1, 1295}, {"ZZ", -5, 1295}, {"1-1", -1, 1297},
        {"", -1, 0},      {"ZZ", 1, 35},    {"zzzzzzzzzzzzzzzzzzzz", -1, 0x1FE820FFFFFFFFFFull},  // wraps in 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConvertRadix36StringToNumberA(c.text, c.length), c.value);
        EXPECT_EQ(ConvertRadix36StringToNumberW(U(c.text).c_str(), c.length), c.value);
    }
    EXPECT_EQ(ConvertRadix36StringToNumberA(nullptr, -1), 0u);
}

TEST(FixedDigits, WidthDigitsFromTheRight) {
    // The width fixes the digit count: 42 is padded to "0042" and 1234 at width 2 loses its
    // leading digits. Bases 0 and 37 give empty text instead of digits.
    struct Case {
        int32_t value, width, base;
        const char* text;
    } cases[] = {
        {42, 4, 10, "0042"}, {1234, 2, 10, "34"}, {255, 4, 16, "00FF"}, {35, 1, 36, "Z"},
        {5, 3, 2, "101"},    {7, 0, 10, ""},      {9, 2, 0, ""},        {9, 2, 37, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The output is width digits plus a terminator, so the largest width here, 4, needs five
        // elements.
        char a[8];
        wchar16 w[8];
        ConvertLongToCharA(c.value, a, c.width, c.base);
        ConvertLongToCharW(c.value, w, c.width, c.base);
        EXPECT_STREQ(a, c.text);
        EXPECT_EQ(u16(w), U(c.text));
    }
}

// Two expected texts are needed because the wide form writes a zero for skipped places, as in 101,
// and the narrow form does not.
struct ChineseCase {
    int32_t value;
    const wchar16* wide;
    const wchar16* narrow;  // the narrow form's text, written as UTF-16 for the table
};

// GBK bytes of the characters the narrow form writes.
std::string Gbk(const wchar16* text) {
    // Covers the ten digits and the five unit characters. A character without an entry would be
    // dropped from the expected text without notice, so new cases must stay within this set or
    // extend it.
    static const std::pair<wchar16, const char*> table[] = {
        {0x96F6, "\xC1\xE3"}, {0x4E00, "\xD2\xBB"}, {0x4E8C, "\xB6\xFE"}, {0x4E09, "\xC8\xFD"}, {0x56DB, "\xCB\xC4"},
        {0x4E94, "\xCE\xE5"}, {0x516D, "\xC1\xF9"}, {0x4E03, "\xC6\xDF"}, {0x516B, "\xB0\xCB"}, {0x4E5D, "\xBE\xC5"},
        {0x5341, "\xCA\xAE"}, {0x767E, "\xB0\xD9"}, {0x5343, "\xC7\xA7"}, {0x4E07, "\xCD\xF2"}, {0x4EBF, "\xD2\xDA"}};
    std::string out;
    for (; *text; ++text)
        for (const auto& entry : table)
            if (entry.first == *text) out += entry.second;
    return out;
}

TEST(ChineseNumber, BothFormsAsLaidOut) {
    // The wide form also ends 100 with a zero and keeps the one before ten in 110, while the
    // narrow form omits both. A negative value gives empty text in both.
    const ChineseCase cases[] = {
        {0, W16("零"), W16("零")},
        {10, W16("十"), W16("十")},
        {11, W16("十一"), W16("十一")},
        {20, W16("二十"), W16("二十")},
        {100, W16("一百零"), W16("一百")},
        {101, W16("一百零一"), W16("一百一")},
        {110, W16("一百一十"), W16("一百十")},
        {1010, W16("一千零一十"), W16("一千十")},
        {10001, W16("一万零一"), W16("一万一")},
        {100000, W16("一十零"), W16("一十")},
        {123456789, W16("一亿二千三百四十五万六千七百八十九"), W16("一亿二千三百四十五万六千七百八十九")},
        {2100000000, W16("一亿零"), W16("一亿")},
        {-5, W16(""), W16("")},
    };
    for (const ChineseCase& c : cases) {
        SCOPED_TRACE(c.value);
        wchar16 w[64];
        char a[64];
        ConvertNumberToChineseNumberW(c.value, w, 64);
        ConvertNumberToChineseNumberA(c.value, a, 64);
        EXPECT_EQ(u16(w), u16(c.wide));
        // The narrow output is GBK, two bytes per character, so the expected text is translated
        // before comparing.
        EXPECT_EQ(std::string(a), Gbk(c.narrow));
    }
}

TEST(ChineseNumber, OutputIsCutToTheSize) {
    // The wide size counts characters including the terminator, so 3 leaves room for two. A size
    // of 1 stores just the terminator, and 0 stores nothing, which the 7 makes visible.
    wchar16 w[4] = {1, 1, 1, 1};
    ConvertNumberToChineseNumberW(123, w, 3);  // one hundred twenty-three: five characters
    EXPECT_EQ(u16(w), u16(W16("一百")));
    ConvertNumberToChineseNumberW(123, w, 1);
    EXPECT_EQ(w[0], 0);
    w[0] = 7;
    ConvertNumberToChineseNumberW(123, w, 0);
    EXPECT_EQ(w[0], 7);

    // The narrow size counts bytes, so a cut can fall in the middle of a two-byte character.
    char a[4] = {1, 1, 1, 1};
    ConvertNumberToChineseNumberA(123, a, 4);  // three bytes: one character and half of the next
    EXPECT_EQ(std::string(a), std::string("\xD2\xBB\xB0"));
    ConvertNumberToChineseNumberA(123, a, 1);
    EXPECT_EQ(a[0], 0);
    a[0] = 7;
    ConvertNumberToChineseNumberA(123, a, 0);
    EXPECT_EQ(a[0], 7);
    // A null buffer is paired with a nonzero size here, and the calls only have to return.
    ConvertNumberToChineseNumberA(123, nullptr, 10);
    ConvertNumberToChineseNumberW(123, nullptr, 10);
}

}  // namespace
