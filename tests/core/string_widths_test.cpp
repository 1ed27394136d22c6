// CBaseStringA / CBaseStringW: the overloads that take the other width or one character,
// run on both classes.
#include <norb/core.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs every test on both string classes, so each overload is tried from the narrow and the wide
// side. Other maps a class to its counterpart, which the fixture exposes as OtherString. Results
// pass through Narrow, so one UTF-8 literal serves as the expected value for both.
template <class S>
struct Other;
template <>
struct Other<CBaseStringA> {
    using Type = CBaseStringW;
};
template <>
struct Other<CBaseStringW> {
    using Type = CBaseStringA;
};

// Goes through the pointer constructor of CBaseStringA, which copies or converts depending on S.
// The explicit length keeps any embedded null visible in the comparison.
template <class S>
std::string Narrow(const S& s) {
    CBaseStringA a(&s);
    return std::string(a.GetString(), static_cast<size_t>(a.GetLength()));
}

template <class S>
class StringWidthsTest : public ::testing::Test {
protected:
    using OtherString = typename Other<S>::Type;
};
using Strings = ::testing::Types<CBaseStringA, CBaseStringW>;
TYPED_TEST_SUITE(StringWidthsTest, Strings);

TYPED_TEST(StringWidthsTest, ConstructsFromTheOtherWidth) {
    // The last letter is two bytes in UTF-8 but one wide unit, so copying unit by unit between
    // widths would fail here.
    const typename TestFixture::OtherString other("caf\xc3\xa9");
    const TypeParam byReference(other);
    const TypeParam byPointer(&other);
    EXPECT_EQ(Narrow(byReference), "caf\xc3\xa9");
    EXPECT_EQ(Narrow(byPointer), "caf\xc3\xa9");
    // The cast selects the overload; a bare nullptr would be ambiguous between the pointer
    // constructors.
    const TypeParam fromNull(static_cast<const typename TestFixture::OtherString*>(nullptr));
    EXPECT_EQ(fromNull.GetLength(), 0);
}

TYPED_TEST(StringWidthsTest, ConstructsFromAPointerOfItsOwnWidth) {
    const TypeParam original("text");
    const TypeParam copy(&original);
    EXPECT_EQ(Narrow(copy), "text");
    // The copy must have a buffer of its own.
    EXPECT_NE(copy.GetString(), original.GetString());
    const TypeParam fromNull(static_cast<const TypeParam*>(nullptr));
    EXPECT_EQ(fromNull.GetLength(), 0);
}

TYPED_TEST(StringWidthsTest, SetFromOneCharacterOrANullObject) {
    TypeParam s("old text");
    s.Set('x');
    EXPECT_EQ(Narrow(s), "x");
    // One wide character becomes the two bytes C3 A9 in narrow form.
    s.Set(static_cast<wchar16>(0x00E9));
    EXPECT_EQ(Narrow(s), "\xc3\xa9");
    s.Set(static_cast<const TypeParam*>(nullptr));
    EXPECT_EQ(s.GetLength(), 0);
    s.Set("again");
    s.Set(static_cast<const typename TestFixture::OtherString*>(nullptr));
    EXPECT_EQ(s.GetLength(), 0);
    // A cleared string must still give a readable, terminated buffer.
    EXPECT_EQ(s.GetString()[0], 0);
}

TYPED_TEST(StringWidthsTest, AppendsCharactersAndWideText) {
    TypeParam s("a");
    s.Append('b');
    s.Append(static_cast<wchar16>('c'));
    s.Append(W16("de"));
    // The count of 1 takes only "f"; the null pointer after it adds nothing.
    s.Append(W16("fgh"), 1);
    s.Append(static_cast<const wchar16*>(nullptr));
    EXPECT_EQ(Narrow(s), "abcdef");
}

TYPED_TEST(StringWidthsTest, AppendFormatInBothWidths) {
    TypeParam s("n=");
    s.AppendFormat("%d,", 12);
    // In a wide format %s takes wide text, whichever class s is.
    s.AppendFormat(W16("%s;%d"), W16("w"), 3);
    EXPECT_EQ(Narrow(s), "n=12,w;3");
}

TYPED_TEST(StringWidthsTest, ComparesWithTheOtherWidth) {
    const TypeParam s("Hello world");
    const typename TestFixture::OtherString same("hello WORLD"), prefix("HELLO"), longer("Hello world!");
    const typename TestFixture::OtherString* none = nullptr;
    EXPECT_EQ(s.Equal(&same), 0);
    // The 1 makes the comparison ignore case; without it "Hello world" and "hello WORLD" differ.
    EXPECT_EQ(s.Equal(&same, 1), 1);
    EXPECT_EQ(s.Equal(&longer, 1), 0);
    EXPECT_EQ(s.Equal(none), 0);
    EXPECT_EQ(s.StartWith(&prefix), 0);
    EXPECT_EQ(s.StartWith(&prefix, 1), 1);
    // A prefix longer than the string itself cannot match.
    EXPECT_EQ(s.StartWith(&longer), 0);
    EXPECT_EQ(s.StartWith(none), 0);
}

TYPED_TEST(StringWidthsTest, StartsWithAStringObjectOfItsOwnWidth) {
    const TypeParam s("abcdef"), prefix("ABC"), other("abd");
    const TypeParam* none = nullptr;
    EXPECT_EQ(s.StartWith(&s), 1);
    EXPECT_EQ(s.StartWith(&prefix), 0);
    EXPECT_EQ(s.StartWith(&prefix, 1), 1);
    EXPECT_EQ(s.StartWith(&other), 0);
    EXPECT_EQ(s.StartWith(none), 0);
}

TYPED_TEST(StringWidthsTest, RemovesAWideCharacterList) {
    TypeParam s("a-b_c-D");
    // The final 1 ignores case, so the "d" in the list also removes "D": "a-b_c-D" becomes "abc".
    s.RemoveCharList(W16("-_d"), -1, 1);
    EXPECT_EQ(Narrow(s), "abc");
    s.RemoveCharList(W16("bxyz"), 1);
    EXPECT_EQ(Narrow(s), "ac");
}

}  // namespace
