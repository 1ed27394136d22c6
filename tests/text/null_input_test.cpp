// Null and empty texts are accepted everywhere: nothing crashes, nothing is written.
#include <gtest/gtest.h>

#include "tests/text/text_test_util.h"

namespace {

// The three lengths stand for terminated text, empty text and a count that claims characters where
// the pointer is null. Most calls just have to return a neutral result for each of them.
TEST(NullInput, EveryFunctionAcceptsNullAndEmptyTexts) {
    // Both strings start with known content so that the checks after the loop can show that no
    // call cleared or extended them.
    CBaseStringA a("a");
    CBaseStringW w(W16("w"), -1);
    CBaseBuffer buffer;
    CPtrArrayCtrl list;
    const int32_t lengths[] = {-1, 0, 5};
    for (int32_t n : lengths) {
        SCOPED_TRACE(n);
        EXPECT_EQ(HexStringToUint64A(nullptr, n), 0u);
        EXPECT_EQ(HexStringToByteW(nullptr, n), 0u);
        HexStringToBufferA(nullptr, n, &buffer);
        HexStringToStringW(nullptr, n, &a);
        HexStringToBufferA("ab", n, nullptr);
        StringFromHexA(nullptr, n, nullptr);
        EXPECT_EQ(BinStringToUINT64W(nullptr, n), 0u);
        FormatBufferToHexStringA(nullptr, n, 4, 0, &a);
        // A positive length is cut to 2 because the literal holds two characters, so only the null
        // output is unusual here.
        FormatBufferToHexStringW(reinterpret_cast<const uint8_t*>("ab"), n > 0 ? 2 : n, 4, 0, nullptr);
        BufferToHexStringW(nullptr, n, &w);
        SetBufferValueByBit(nullptr, n, 0, 7, 1);
        EXPECT_EQ(GetBufferValueByBit(nullptr, n, 0, 7), 0u);
        int32_t next[1];
        EXPECT_EQ(CreateKMPPatternA(next, nullptr, n), 0);
        EXPECT_EQ(BufFindPatternW(nullptr, n, nullptr, n, nullptr), nullptr);
        EXPECT_EQ(BufFindPatternNoCaseA("abc", 3, nullptr, 2, next), nullptr);
        EXPECT_EQ(MemFindBufW(nullptr, n, nullptr, n), nullptr);
        EXPECT_EQ(MemFindChrW(nullptr, 'a', n), nullptr);
        EXPECT_EQ(StrMaxSameLengthW(nullptr, nullptr, 1), 0);
        ConvertNumberToRadix36StringW(5, nullptr);
        EXPECT_EQ(ConvertRadix36StringToNumberW(nullptr, n), 0u);
        ConvertLongToCharA(5, nullptr, n, 10);
        EXPECT_EQ(DevideStringByCharListW(nullptr, n, nullptr, 0, 0, &list, 0), nullptr);
        EXPECT_EQ(DevideStringByStringListW(nullptr, n, nullptr, 0, &list), nullptr);
        EXPECT_EQ(FindStringFromStringWithSepratorW(nullptr, n, nullptr, n, nullptr, n, 1), 0);
        // Without separators the whole text is one piece, so "ab" finds itself and gives 1. At
        // length 0 there is no piece to match.
        EXPECT_EQ(FindStringFromStringWithSepratorA("ab", n == 5 ? 2 : n, "ab", -1, nullptr, n, 0), n == 0 ? 0 : 1);
        // Text without a line break counts as one line, and that includes null.
        EXPECT_EQ(GetStringLinesW(nullptr, n), 1);
        EXPECT_EQ(TimeStringToInt_MS(nullptr, n), 0u);
        EXPECT_EQ(TimeStringToInt_HMS("", n < 0 ? n : 0), 0u);
        DigtalStringToValue(nullptr, n, nullptr, 0);
        // With a null separator "1,2" is not split and counts as a single value, stored nowhere.
        EXPECT_EQ(ParseDigitalArrayValue("1,2", n == 5 ? 3 : n, nullptr, 0, 0, 2, nullptr, 0), n == 0 ? 0 : 1);
        EncodeURL(nullptr, n, &a);
        DecodeURL(nullptr, n, &a);
        DecodeURL("%41", n < 0 ? n : 0, nullptr);
        HtmlCodeToString(nullptr, n, &w);
        HtmlCodeToString("&#65;", n < 0 ? n : 0, nullptr);
    }
    // These checks come after the loop, so they cover the shared outputs across the three lengths.
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Str(a), "a");
    EXPECT_EQ(Str(w), W16("w"));
    EXPECT_EQ(buffer.GetAvailSize(), 0u);
    EXPECT_EQ(ParseIntValues(nullptr, nullptr, 3), 0);
    EXPECT_EQ(ParseRectFromString("1,2,3,4", nullptr), 0);
    // Missing text is reported as -1, while text with nowhere to store the result gives 0 in the
    // next check.
    EXPECT_EQ(StringToSystemTimeA(nullptr, nullptr), -1);
    EXPECT_EQ(StringToSystemTimeW(W16("2024"), nullptr), 0);
    AppendDigitalArrayValue(nullptr, ",", 2, nullptr, 3);
    // Even a null format yields a readable empty string, which is then handed back to the matching
    // A release function.
    char* text = FormatStringA(nullptr, nullptr);
    EXPECT_STREQ(text, "");
    FreeFormatStringA(text);
    FreeFormatStringW(nullptr);
    Internal_DelArrayA(nullptr);
}

}  // namespace
