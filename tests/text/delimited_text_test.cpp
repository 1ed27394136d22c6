/*
 * Checks the exports that split text into pieces, look up whole items, and turn text into numbers,
 * rectangles, times and dates, mostly from tables of cases. A split fills a container and also
 * returns an array, which the tests free after they have read the pieces. Where a W form is called
 * on a table, it runs the same rows as the A form, so both widths must agree. The last test covers
 * formatted text, which has freeing functions of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/text/text_test_util.h"

namespace {

struct CharSplitCase {
    const char* text;
    // -1 reads up to the terminator; 3 on "a,b,c" sees "a,b" and gives two pieces.
    int32_t length;
    const char* separators;
    // Zero or a negative maxPieces sets no limit. Otherwise the last piece takes the rest uncut:
    // with 2, "a,b,c,d" gives "a" and "b,c,d".
    int32_t skipEmpty, maxPieces;
    // A separator at the end adds no empty piece, but one at the start does: ",a" gives "" and
    // "a".
    std::vector<std::string> pieces;
};

TEST(DelimitedText, SplitAtCharacters) {
    const CharSplitCase cases[] = {
        {"a,,b,", -1, ",", 0, 0, {"a", "", "b"}},
        {"a,,b,", -1, ",", 1, 0, {"a", "b"}},
        {"a,b,c,d", -1, ",", 0, 2, {"a", "b,c,d"}},
        {"a,b;c d", -1, ",; ", 0, 0, {"a", "b", "c", "d"}},
        {",a", -1, ",", 0, 0, {"", "a"}},
        {",,a", -1, ",", 1, 1, {"a"}},
        {"a,,b", -1, ",", 1, 1, {"a,,b"}},
        {"abc", -1, "", 0, 0, {"abc"}},
        {"", -1, ",", 0, 0, {}},
        {"a,b,c", 3, ",", 0, 0, {"a", "b"}},
        {"a,b", -1, ",", 0, -3, {"a", "b"}},
    };
    for (const CharSplitCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto sepCount = static_cast<int32_t>(strlen(c.separators));
        CPtrArrayCtrl a;
        char* bufA = DevideStringByCharListA(c.text, c.length, c.separators, sepCount, c.skipEmpty, &a, c.maxPieces);
        // An array comes back even for the empty text, which yields no pieces.
        ASSERT_NE(bufA, nullptr);
        EXPECT_EQ(Pieces<char>(a), c.pieces);
        Internal_DelArrayA(bufA);

        CPtrListCtrl w;
        u16 wt = U(c.text), ws = U(c.separators);
        wchar16* bufW =
            DevideStringByCharListW(wt.c_str(), c.length, ws.c_str(), sepCount, c.skipEmpty, &w, c.maxPieces);
        ASSERT_NE(bufW, nullptr);
        EXPECT_EQ(Pieces<wchar16>(w), Widen(c.pieces));
        Internal_DelArrayW(bufW);
    }
}

TEST(DelimitedText, LimitCountsWhatTheContainerHeld) {
    CPtrArrayCtrl list;
    list.AddData("earlier", -1);
    char* buf = DevideStringByCharListA("a,b,c", -1, ",", 1, 0, &list, 3);
    // The entry already held uses up one of the three places, leaving two for "a" and the uncut
    // "b,c".
    EXPECT_EQ(Pieces<char>(list), (std::vector<std::string>{"earlier", "a", "b,c"}));
    Internal_DelArrayA(buf);
    EXPECT_EQ(DevideStringByCharListA(nullptr, -1, ",", 1, 0, &list, 0), nullptr);
    EXPECT_EQ(DevideStringByCharListA("a", -1, ",", 1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(DevideStringByStringListA(nullptr, -1, nullptr, 0, &list), nullptr);
}

TEST(DelimitedText, SplitAtStrings) {
    struct Case {
        const char* text;
        // The order of the separators does not matter: "x--y-z" gives x, y, z with "--" listed
        // first or last, so the longer match wins. Null and empty entries are ignored.
        std::vector<const char*> separators;
        // Matches run left to right without overlap, so "aaa" cut at "aa" gives "" and "a". An
        // empty text gives one empty piece here, where the split at characters gives none.
        std::vector<std::string> pieces;
    } cases[] = {
        {"x--y-z", {"-", "--"}, {"x", "y", "z"}},
        {"x--y-z", {"--", "-"}, {"x", "y", "z"}},
        {"-a--b-", {"-"}, {"", "a", "", "b"}},
        {"a<>b<>", {"<>"}, {"a", "b"}},
        {"", {"-"}, {""}},
        {"abc", {nullptr, ""}, {"abc"}},
        {"a;b,c", {",", ";"}, {"a", "b", "c"}},
        {"aaa", {"aa"}, {"", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto count = static_cast<int32_t>(c.separators.size());
        CPtrArrayCtrl a;
        char* bufA = DevideStringByStringListA(c.text, -1, c.separators.data(), count, &a);
        EXPECT_EQ(Pieces<char>(a), c.pieces);
        Internal_DelArrayA(bufA);

        std::vector<u16> wideSeps;
        std::vector<const wchar16*> wsep;
        // The strings are all in place before the next loop takes their addresses. Growing the
        // vector in between could move them and leave pointers to short texts dangling.
        for (const char* s : c.separators) wideSeps.push_back(s ? U(s) : u16());
        for (size_t k = 0; k < c.separators.size(); ++k)
            wsep.push_back(c.separators[k] ? wideSeps[k].c_str() : nullptr);
        CPtrListCtrl w;
        u16 wt = U(c.text);
        wchar16* bufW = DevideStringByStringListW(wt.c_str(), -1, wsep.data(), count, &w);
        EXPECT_EQ(Pieces<wchar16>(w), Widen(c.pieces));
        Internal_DelArrayW(bufW);
    }
}

TEST(DelimitedText, WholeItemLookup) {
    struct Case {
        const char* text;
        const char* word;
        // A set of single characters, any of which bounds an item. With none, the word has to
        // equal the whole text.
        const char* separators;
        int32_t noCase, result;
    } cases[] = {
        {"ab;cd", "ab", ";", 0, 1},
        {"cd;ab", "ab", ";", 0, 1},
        {"xab;ab", "ab", ";", 0, 1},  // a later occurrence
                                      // stands as an item
        {"xab;aby", "ab", ";", 0, 0},
        {"AB;cd", "ab", ";", 0, 0},
        {"x;AB;cd", "ab", ";", 1, 1},
        {"ab", "ab", "", 0, 1},
        {"xab", "ab", "", 0, 0},
        {"a b", "b", " ,", 0, 1},
        {"", "ab", ";", 0, 0},
        {"ab", "", ";", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        EXPECT_EQ(FindStringFromStringWithSepratorA(c.text, -1, c.word, -1, c.separators, -1, c.noCase), c.result);
        EXPECT_EQ(FindStringFromStringWithSepratorW(U(c.text).c_str(), -1, U(c.word).c_str(), -1,
                                                    U(c.separators).c_str(), -1, c.noCase),
                  c.result);
    }
    // The end of the given length counts as the end of the text.
    EXPECT_EQ(FindStringFromStringWithSepratorA("abx", 2, "ab", 2, ";", 1, 0), 1);
    // Length 4 cuts "a;abx" to "a;ab", so the last item matches.
    EXPECT_EQ(FindStringFromStringWithSepratorA("a;abx", 4, "ab", 2, ";", 1, 1), 1);
}

TEST(DelimitedText, LineCount) {
    // With -1 the line feeds are not counted and the result is 1; line counting needs a real
    // length.
    EXPECT_EQ(GetStringLinesA("a\nb\nc", -1), 1);
    EXPECT_EQ(GetStringLinesA("a\nb\nc", 5), 3);
    // Two line feeds within the length give 2 + 1 = 3, so a final line feed opens one more line.
    EXPECT_EQ(GetStringLinesW(U("a\r\nb\n").c_str(), 5), 3);
    EXPECT_EQ(GetStringLinesA("\n\n", 1), 2);
    EXPECT_EQ(GetStringLinesA(nullptr, 4), 1);
}

TEST(ValueText, IntegerLists) {
    struct Case {
        const char* text;
        int32_t max;
        // An empty or unreadable item counts as 0 and "6y" as 6, but a comma at the end adds
        // nothing: "1,2," gives two values and "," a single 0.
        std::vector<int32_t> values;
    } cases[] = {
        {"1,2,", 8, {1, 2}}, {"1,,3", 8, {1, 0, 3}}, {" -4, +5,x,6y", 8, {-4, 5, 0, 6}}, {"1,2,3,4", 2, {1, 2}},
        {"", 8, {}},         {",", 8, {0}},          {"99999999999999999999", 8, {-1}},  // the 64-bit value saturates,
                                                                                         // then is cut to 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t values[8] = {};
        // The array has eight places, the largest maximum in the table.
        int32_t n = ParseIntValues(c.text, values, c.max);
        EXPECT_EQ(std::vector<int32_t>(values, values + n), c.values);
    }
    int32_t v[1];
    EXPECT_EQ(ParseIntValues("1", v, 0), 0);
    EXPECT_EQ(ParseIntValues(nullptr, v, 1), 0);
}

TEST(ValueText, Rectangles) {
    RECT r{1, 2, 3, 4};
    EXPECT_EQ(ParseRectFromString("10,20,30,40", &r), 1);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    // The third and fourth numbers are width and height: 10 + 30 = 40 here and 20 + 40 = 60 for
    // the bottom.
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 60);
    EXPECT_EQ(ParseRectFromString(",,1,,2,3,,4,", &r), 1);
    // Empty items are skipped, so the numbers are 1, 2, 3, 4 and the right edge is 1 + 3 = 4.
    EXPECT_EQ(r.right, 4);
    EXPECT_EQ(r.bottom, 6);
    EXPECT_EQ(ParseRectFromString("1,2,3", &r), 0);
    // The OR is zero just when all four members are, so a failed parse clears the rectangle
    // instead of keeping the old one.
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    // Only the first 31 characters are read: the fourth number is cut to "4", then lost.
    EXPECT_EQ(ParseRectFromString(("1,2,3," + std::string(24, ' ') + "45").c_str(), &r), 1);
    EXPECT_EQ(r.bottom, 2 + 4);
    EXPECT_EQ(ParseRectFromString(("1,2,3," + std::string(25, ' ') + "45").c_str(), &r), 1);
    // 6 + 25 characters fill the 31, so the fourth item is blank and counts as 0: the bottom is 2
    // + 0, and the call still succeeds.
    EXPECT_EQ(r.bottom, 2);
    EXPECT_EQ(ParseRectFromString("2147483647,0,1,0", &r), 1);
    // 2147483647 + 1 wraps round to the smallest value.
    EXPECT_EQ(r.right, INT32_MIN);
    EXPECT_EQ(ParseRectFromString(nullptr, &r), 0);
}

TEST(ValueText, ClockTimes) {
    struct Case {
        const char* text;
        int32_t length;
        // Milliseconds under two readings of one text. "01:02:03,5" is 3600 + 120 + 3 seconds and
        // a half as hours first, 60 + 2 and a half as minutes first. The fraction is scaled by the
        // characters behind its mark within the length: ".4" gives 400, ".4x" 40 and ".5,1" 5.
        // None or more than three give 0.
        uint32_t hms, ms;
    } cases[] = {
        {"01:02:03,5", -1, 3723500, 62500},
        {"01:02:03.25", -1, 3723250, 62250},
        {"01:02:03,1234", -1, 0, 0},
        {"01:02:03,", -1, 0, 0},
        {"01:02:03", -1, 3723000, 62000},
        {"01:02", -1, 0, 62000},
        {"02:03.004", -1, 0, 123004},
        {"02:03,5", -1, 0, 123500},
        {"02:03.5,1", -1, 0, 123005},
        {"1:2:3.4xyz", 6, 0, 0},
        {"1:2:3.4xyz", 7, 3723400, 62400},
        {"1:2:3.4xyz", 8, 3723040, 62040},
        {"12", -1, 0, 0},
        {"", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimeStringToInt_HMS(c.text, c.length), c.hms);
        EXPECT_EQ(TimeStringToInt_MS(c.text, c.length), c.ms);
    }
    EXPECT_EQ(TimeStringToInt_HMS(nullptr, 4), 0u);
    // Length 1 leaves "1", which has no seconds part.
    EXPECT_EQ(TimeStringToInt_MS("1:2", 1), 0u);
}

TEST(ValueText, DateTimes) {
    struct Case {
        const char* text;
        // The number of fields read. Blank text gives -1, while text that starts with no number
        // gives 0.
        int32_t fields;
        // Members left at the preset 9 were not written; the third, the day of the week, stays 9
        // in every row. A year of -1 is stored in 16 bits as 0xFFFF.
        SYSTEMTIME st;
    } cases[] = {
        {"2024/01/02 03:04:05", 6, {2024, 1, 9, 2, 3, 4, 5, 9}},
        {"2024/1/2  3:4:5", 6, {2024, 1, 9, 2, 3, 4, 5, 9}},
        {"  2024/01", 2, {2024, 1, 9, 9, 9, 9, 9, 9}},
        {"2024-01-02", 1, {2024, 9, 9, 9, 9, 9, 9, 9}},
        {"20240102", 1, {2024, 9, 9, 9, 9, 9, 9, 9}},
        {"x", 0, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"", -1, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"   ", -1, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"-1/+2/3", 3, {0xFFFF, 2, 9, 3, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SYSTEMTIME a{9, 9, 9, 9, 9, 9, 9, 9}, w{9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(StringToSystemTimeA(c.text, &a), c.fields);
        EXPECT_EQ(StringToSystemTimeW(U(c.text).c_str(), &w), c.fields);
        // Compares the eight 16-bit members at once; the structure has no padding that could
        // differ.
        EXPECT_EQ(memcmp(&a, &c.st, sizeof a), 0);
        EXPECT_EQ(memcmp(&w, &c.st, sizeof w), 0);
    }
}

TEST(FormatString, WholeTextInANewArray) {
    std::string big(3000, 'q');
    int32_t length = -1;
    char* a = FormatStringA(&length, "%s", big.c_str());
    EXPECT_EQ(length, 3000);
    EXPECT_EQ(std::string(a), big);
    FreeFormatStringA(a);

    // %S takes text of the other width: wide in the narrow form here, narrow in the wide form
    // below. The length pointer may be null.
    a = FormatStringA(nullptr, "%d-%S", 42, W16("wide"));
    EXPECT_STREQ(a, "42-wide");
    FreeFormatStringA(a);

    // A text of exactly 1024 characters still gets its terminator.
    std::string k(1024, 'k');
    // 1000 + 1 + 23 makes exactly 1024 characters.
    wchar16* w = FormatStringW(&length, W16("%s|%S"), U(k.substr(0, 1000)).c_str(), k.substr(0, 23).c_str());
    EXPECT_EQ(length, 1024);
    EXPECT_EQ(u16(w), U(k.substr(0, 1000) + "|" + k.substr(0, 23)));
    FreeFormatStringW(w);

    w = FormatStringW(&length, W16("%s"), U(big).c_str());
    EXPECT_EQ(length, 3000);
    EXPECT_EQ(u16(w), U(big));
    FreeFormatStringW(w);
}

}  // namespace
