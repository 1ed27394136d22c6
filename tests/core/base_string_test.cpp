// CBaseStringA / CBaseStringW: capacities, editing, comparison and conversion.
#include <norb/core.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using W = std::basic_string<wchar16>;

// Copies by the stored length rather than up to the first zero, so a wrong length shows up in the
// comparison.
std::string Str(const CBaseStringA& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }
W Str(const CBaseStringW& s) { return W(s.GetString(), static_cast<size_t>(s.GetLength())); }

// The same narrow-literal scenario run on both classes.
template <class S>
class StringTest : public ::testing::Test {};
using Strings = ::testing::Types<CBaseStringA, CBaseStringW>;
TYPED_TEST_SUITE(StringTest, Strings);

// Brings either class to narrow text so that one literal serves both. For the wide class the
// result also depends on the conversion to UTF-8.
template <class S>
std::string Narrow(const S& s) {
    CBaseStringA a(&s);
    return Str(a);
}

TYPED_TEST(StringTest, CapacitiesDouble) {
    TypeParam s;
    // A string that was never set still gives a valid pointer to a terminator, so callers can read
    // it without a check.
    EXPECT_NE(s.GetString(), nullptr);
    EXPECT_EQ(s.GetString()[0], 0);
    s.Append("abc");
    EXPECT_EQ(s.GetLength(), 3);
    s.Append("de", 2);
    EXPECT_EQ(Narrow(s), "abcde");
    TypeParam t("abcde");
    t.Append("fgh");  // 9 characters with the terminator: 8 doubles to 16
    EXPECT_EQ(Narrow(t), "abcdefgh");
}

TYPED_TEST(StringTest, SetAndCompare) {
    TypeParam s("abc");
    s.Set("ABC");
    EXPECT_EQ(Narrow(s), "ABC");
    struct Case {
        const char* text;
        int32_t ignoreCase;
        int32_t equal, starts;
    };
    // "AB" is a prefix but not equal, and "ABCD" is longer than the text, so it is neither. An
    // empty text is no prefix of a string that has characters.
    const Case cases[] = {{"ABC", 0, 1, 1}, {"abc", 0, 0, 0},  {"abc", 1, 1, 1},  {"AB", 0, 0, 1},
                          {"ab", 1, 0, 1},  {"ABCD", 0, 0, 0}, {"abcd", 1, 0, 0}, {"", 0, 0, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(s.Equal(k.text, -1, k.ignoreCase), k.equal) << k.text;
        EXPECT_EQ(s.StartWith(k.text, -1, k.ignoreCase), k.starts) << k.text;
        CBaseStringW wide(k.text);
        // Both classes accept text of either width, and the answer must not depend on which one is
        // passed.
        EXPECT_EQ(s.Equal(wide.GetString(), -1, k.ignoreCase), k.equal) << k.text;
        EXPECT_EQ(s.StartWith(&wide, k.ignoreCase), k.starts) << k.text;
    }
    EXPECT_EQ(s.StartWith('A'), 1);
    EXPECT_EQ(s.StartWith('a', 1), 1);
    EXPECT_EQ(s.StartWith(static_cast<wchar16>('a')), 0);
    // The cast picks the overload for a string object; a null object is equal to nothing, not even
    // to be treated as empty text.
    EXPECT_EQ(s.Equal(static_cast<const TypeParam*>(nullptr)), 0);
    EXPECT_EQ(s.Equal(&s), 1);

    TypeParam empty;
    EXPECT_EQ(empty.Equal(&empty), 1);
    // Between two empty sides the answer is 1, for equality and for the prefix. A null text counts
    // as empty here even with a length of 3, but a single character does not match.
    EXPECT_EQ(empty.Equal("", 0), 1);
    EXPECT_EQ(empty.StartWith("", 0), 1);
    EXPECT_EQ(empty.StartWith(static_cast<const char*>(nullptr), 3), 1);
    EXPECT_EQ(empty.StartWith('a'), 0);
    TypeParam one("x");
    EXPECT_EQ(one.Equal('x'), 1);
    EXPECT_EQ(one.Equal('X', 1), 1);
    EXPECT_EQ(one.Equal(static_cast<wchar16>('x')), 1);
}

TYPED_TEST(StringTest, Replace) {
    struct Case {
        const char* text;
        const char* find;
        const char* with;
        int32_t ignoreCase;
        const char* result;
    };
    // Matches do not overlap and inserted text is not searched again: "aaaa" has matches at 0 and
    // 2, each becomes "a", and the resulting "aa" stays. Likewise "xax" grows to "xaaax" and
    // stops. An empty search text changes nothing.
    const Case cases[] = {
        {"banana", "a", "A", 0, "bAnAnA"}, {"banana", "AN", "-", 1, "b--a"}, {"banana", "AN", "-", 0, "banana"},
        {"aaaa", "aa", "a", 0, "aa"},      {"abc", "abc", "", 0, ""},        {"xax", "a", "aaa", 0, "xaaax"},
        {"abc", "", "z", 0, "abc"},
    };
    for (const Case& k : cases) {
        TypeParam s(k.text);
        s.Replace(k.find, -1, k.with, -1, k.ignoreCase);
        EXPECT_EQ(Narrow(s), k.result) << k.text << " " << k.find;
        TypeParam w(k.text);
        CBaseStringW find(k.find), with(k.with);
        w.Replace(find.GetString(), -1, with.GetString(), -1, k.ignoreCase);
        EXPECT_EQ(Narrow(w), k.result) << k.text << " " << k.find;
    }
    TypeParam s("abc");
    // Null on either side leaves the text alone, unlike an empty replacement, which deletes the
    // match.
    s.Replace(static_cast<const char*>(nullptr), -1, "x", -1);
    s.Replace("b", -1, static_cast<const char*>(nullptr), -1);
    EXPECT_EQ(Narrow(s), "abc");
}

TEST(CBaseStringA, ReplaceSpanStopsAtTheEnd) {
    CBaseStringA s("abc");
    // The length 5 reaches past both the search text and the one character left at index 2. The
    // match still counts, and the replaced span ends with the string.
    s.Replace("c", 5, "Z", 1);
    EXPECT_EQ(Str(s), "abZ");
    s.Replace("a", 0, "Q", 1);  // a match that spans nothing is no match
    EXPECT_EQ(Str(s), "abZ");
}

TYPED_TEST(StringTest, RemoveCharList) {
    TypeParam s("AxByC");
    // Ignoring case, the list "ab" takes out 'A' and 'B'. The second call finds nothing to remove
    // and must leave the text as it is.
    s.RemoveCharList("ab", -1, 1);
    EXPECT_EQ(Narrow(s), "xyC");
    s.RemoveCharList("ab", -1, 1);
    EXPECT_EQ(Narrow(s), "xyC");
    s.RemoveCharList("xyC", -1, 0);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.IsDigit(), 0);  // nothing kept: no storage either
}

TYPED_TEST(StringTest, TrunkRevertCase) {
    TypeParam s("abc");
    // A negative length counts as 0. The storage stays, and an empty text with storage passes both
    // character checks, while a string that never had storage fails them.
    s.Trunk(-5);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.IsDigit(), 1);
    EXPECT_EQ(s.IsAlpha(), 1);
    TypeParam never;
    EXPECT_EQ(never.IsDigit(), 0);
    TypeParam t("Hello, World");
    t.Trunk(5);
    t.Revert();
    EXPECT_EQ(Narrow(t), "olleH");
    t.ToUpper();
    EXPECT_EQ(Narrow(t), "OLLEH");
    t.ToLower();
    EXPECT_EQ(Narrow(t), "olleh");
    EXPECT_EQ(t.IsAlpha(), 1);
    t.Trunk(99);
    EXPECT_EQ(t.GetLength(), 5);
    TypeParam d("0129");
    EXPECT_EQ(d.IsDigit(), 1);
    EXPECT_EQ(d.IsAlpha(), 0);
}

TYPED_TEST(StringTest, FormatHasNoLimit) {
    TypeParam s;
    s.Format("%s-%d", "n", 5);
    EXPECT_EQ(Narrow(s), "n-5");
    // In a wide format %s takes wide text and %S narrow text, whichever class receives the result.
    s.AppendFormat(W16("%s%S"), W16("w"), "a");
    EXPECT_EQ(Narrow(s), "n-5wa");
    const std::string big(5000, 'q');
    s.Format("%s", big.c_str());
    EXPECT_EQ(s.GetLength(), 5000);
    // 5000 converted characters and the '!' make 5001.
    s.Format(W16("%S!"), big.c_str());
    EXPECT_EQ(s.GetLength(), 5001);
}

TYPED_TEST(StringTest, CopiesAreDeep) {
    TypeParam a("first");
    TypeParam b(a);
    TypeParam c;
    c = a;
    // Copy construction and assignment must each have made an array of their own, or this change
    // would show in b or c.
    a.Set("second");
    EXPECT_EQ(Narrow(b), "first");
    EXPECT_EQ(Narrow(c), "first");
    TypeParam& same = c;
    // Self-assignment must not release the array before reading from it.
    c = same;
    EXPECT_EQ(Narrow(c), "first");
    // The source starts at index 2 of "first", inside the array being replaced, so it has to be
    // read before that array is overwritten or released.
    c.Set(c.GetString() + 2, 3);  // text from its own array
    EXPECT_EQ(Narrow(c), "rst");
    c.Append(c.GetString(), -1);
    EXPECT_EQ(Narrow(c), "rstrst");
    c.Set(static_cast<const CBaseStringW*>(nullptr));
    EXPECT_EQ(c.GetLength(), 0);
    c.Set("again");
    c.Free();
    EXPECT_EQ(c.GetLength(), 0);
    EXPECT_EQ(c.GetString()[0], 0);
}

TEST(CBaseStringA, ConversionBetweenWidths) {
    const wchar16 text[] = {u'a', 0x00E9, 0x4E2D, 0xD800, 0};
    CBaseStringA a(text);
    EXPECT_EQ(Str(a), "a\xC3\xA9\xE4\xB8\xAD\xEF\xBF\xBD");  // a lone surrogate becomes U+FFFD
    // The replacement character is ordinary text by now, so converting back does not restore the
    // surrogate.
    CBaseStringW w(&a);
    EXPECT_EQ(Str(w), (W{u'a', 0x00E9, 0x4E2D, 0xFFFD}));
    CBaseStringA e;
    e.Set(static_cast<wchar16>(0x00E9));
    EXPECT_EQ(Str(e), "\xC3\xA9");
    EXPECT_EQ(e.Equal(static_cast<wchar16>(0x00E9)), 1);
    EXPECT_EQ(e.StartWith(static_cast<wchar16>(0x00E9)), 1);
    CBaseStringW bad;
    // A lone byte 0xE9 is not complete UTF-8, so widening it gives U+FFFD and not U+00E9.
    bad.Set('\xE9');
    EXPECT_EQ(Str(bad), W{0xFFFD});
}

TEST(CBaseStringW, RemovesWideCharactersExactly) {
    const wchar16 text[] = {u'A', 0x00C0, 0x00E0, u'b', 0};
    const wchar16 list[] = {0x00E0, u'B', 0};
    CBaseStringW s(text);
    // Ignoring case folds only A to Z: 'B' in the list removes 'b', but 0x00E0 removes just itself
    // and leaves 0x00C0.
    s.RemoveCharList(list, -1, 1);
    EXPECT_EQ(Str(s), (W{u'A', 0x00C0}));
}

}  // namespace
