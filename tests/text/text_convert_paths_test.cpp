// The POSIX layer's own UTF-8 and UTF-16 conversion given malformed input: every bad
// sequence becomes one U+FFFD and the text after it comes through.
#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace norb::detail;

// Feeds malformed and valid sequences to the two converters and compares the full result, so a
// lost or doubled replacement character shows. Most rows end in a plain "a", which must survive
// the bad sequence before it.
TEST(TextConvertPaths, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    };
    // The literals are split before "a" because a hex escape would take that letter as another
    // digit. A malformed sequence can give one mark for several bytes, as the overlong row does,
    // but 0xC0 can never start a character, so it and the stray 0x80 after it give one each.
    const Case cases[] = {
        {"overlong",
         "\xE0\x80\x80"
         "a",
         u"\uFFFDa"},
        {"above U+10FFFF",
         "\xF4\x90\x80\x80"
         "a",
         u"\uFFFDa"},
        {"surrogate",
         "\xED\xA0\x80"
         "a",
         u"\uFFFDa"},
        {"cut short",
         "\xE2\x82"
         "a",
         u"\uFFFDa"},
        {"cut at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
        {"bad lead byte", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const wstring16 wide = NarrowToWide(c.bytes.data(), static_cast<ptrdiff_t>(c.bytes.size()));
        EXPECT_EQ(std::u16string(wide.begin(), wide.end()), c.text);
    }
}

TEST(TextConvertPaths, LoneSurrogatesBecomeReplacementCharacters) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"high then no low",
         u"\xD83D"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"low alone",
         u"\xDE00"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* units = reinterpret_cast<const wchar16*>(c.text.data());
        EXPECT_EQ(WideToNarrow(units, static_cast<ptrdiff_t>(c.text.size())), c.bytes);
    }
    // An explicit length stops the conversion, nul or not.
    EXPECT_EQ(WideToNarrow(reinterpret_cast<const wchar16*>(u"abc"), 2), "ab");
}

}  // namespace
