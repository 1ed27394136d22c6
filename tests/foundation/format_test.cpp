/*
 * Compares what the printf-style formatter and the UTF-8/UTF-16 converters return with literal
 * expected text. F and FW pass their arguments to the narrow and wide formatter with the same
 * width table, so the Format tests vary only the format and its arguments. The TextConvert test
 * calls the converters directly, with good input, broken input, a length and null. No state is
 * shared between tests, so they run in any order.
 */
#include "base/format.h"
#include "platform/text_convert.h"
#include "tests/foundation/format_call.h"

#include <gtest/gtest.h>

#include <string>

using norb::detail::FormatWideV;
using norb::detail::kSystemTextWidths;
using norb::detail::NarrowToWide;
using norb::detail::WideToNarrow;
using norb::detail::wstring16;

namespace {

wstring16 FW(const wchar16* format, ...) {
    va_list ap;
    va_start(ap, format);
    wstring16 s = FormatWideV(kSystemTextWidths, format, ap);
    va_end(ap);
    return s;
}

TEST(Format, NarrowConversions) {
    // In a narrow format plain %s reads char text and %S reads wchar16 text; the h and l prefixes
    // name the width outright. WideConversions has %s and %S the other way round.
    EXPECT_EQ(F("%s|%S|%ls|%hs", "n", W16("w1"), W16("w2"), "h"), "n|w1|w2|h");
    EXPECT_EQ(F("%c%C%lc", 'a', W16('b'), W16('c')), "abc");
    // The cast matters: a variadic call converts nothing to the type the directive reads, and %Id
    // reads a pointer-sized value.
    EXPECT_EQ(
        F("%I64d %I64u %I32d %Id %lld", -5000000000LL, 18446744073709551615ULL, -7, static_cast<ptrdiff_t>(-3), 42LL),
        "-5000000000 18446744073709551615 -7 -3 42");
    EXPECT_EQ(F("%5d|%-5d|%05d|%+d|%x|%X|%#o", 42, 42, 42, 42, 255u, 255u, 8u), "   42|42   |00042|+42|ff|FF|010");
    // The value is cut to the directive's size: 300 - 256 = 44 for hh, 70000 - 65536 = 4464 for h.
    EXPECT_EQ(F("%hhd %hd %hu %lu %zu", 300, 70000, 70000, 9UL, static_cast<size_t>(11)), "44 4464 4464 9 11");
    EXPECT_EQ(F("%.2f %e %g %*d %.*s", 3.14159, 1e10, 0.5, 4, 7, 3, "abcdef"), "3.14 1.000000e+10 0.5    7 abc");
    EXPECT_EQ(F("[%6s][%-6s][%.2S]", "ab", "ab", W16("wxyz")), "[    ab][ab    ][wx]");
    EXPECT_EQ(F("100%% %s", static_cast<const char*>(nullptr)), "100% (null)");
    // An unknown directive and a lone % at the end are copied as they stand.
    EXPECT_EQ(F("odd %y end %"), "odd %y end %");
}

TEST(Format, WideConversions) {
    EXPECT_EQ(FW(W16("%s|%S|%hs|%ls"), W16("w"), "n1", "n2", W16("w2")), W16("w|n1|n2|w2"));
    EXPECT_EQ(FW(W16("%c%C"), W16('x'), 'y'), W16("xy"));
    EXPECT_EQ(FW(W16("%d-%I64d-%08.3f"), -1, 1LL << 40, 2.5), W16("-1-1099511627776-0002.500"));
    EXPECT_EQ(FW(W16("%S"), "gr\xc3\xbc\xc3\x9f"), W16("gr\u00fc\u00df"));
    EXPECT_EQ(FW(W16("%5s|%-4S|"), W16("ab"), "c"), W16("   ab|c   |"));
}

TEST(Format, NoLengthLimit) {
    std::string big(70000, 'z');
    EXPECT_EQ(F("<%s>", big.c_str()), "<" + big + ">");
    // 1e300 has 301 digits before the point, then the point and 3 decimals: 305.
    EXPECT_EQ(F("%.3f", 1e300).size(), 305u);
    EXPECT_EQ(F("%300d", 1).size(), 300u);
}

TEST(Format, PercentNWritesNothing) {
    int target = 123;
    EXPECT_EQ(F("ab%nc", &target), "abc");
    EXPECT_EQ(target, 123);
}

TEST(TextConvert, RoundTripAndReplacement) {
    const char* utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
    wstring16 w = NarrowToWide(utf8);
    // The emoji lies beyond 16 bits, so its four UTF-8 bytes become a surrogate pair and must join
    // again on the way back.
    EXPECT_EQ(w, W16("a\u00e9\u20ac\U0001F600"));
    EXPECT_EQ(WideToNarrow(w.c_str()), utf8);

    struct Case {
        const char* in;
        const wchar16* out;
    } cases[] = {
        {"\xff", W16("\ufffd")},            // invalid lead byte
        {"a\xc3", W16("a\ufffd")},          // truncated sequence
        {"\xc0\xaf", W16("\ufffd\ufffd")},  // overlong form
        {"\xe2\x82x", W16("\ufffdx")},      // bad continuation
    };
    for (const auto& c : cases) EXPECT_EQ(NarrowToWide(c.in), wstring16(c.out)) << c.in;
    // An encoded surrogate is one broken sequence; how many U+FFFD stand for it is the
    // converter's choice (norb's POSIX one gives one, Windows one per byte it rejects).
    const wstring16 surrogate = NarrowToWide("\xed\xa0\x80");
    EXPECT_FALSE(surrogate.empty());
    EXPECT_EQ(surrogate.find_first_not_of(static_cast<wchar16>(0xFFFD)), wstring16::npos);

    const wchar16 lone[] = {'a', 0xD800, 'b', 0xDC00, 0};
    // The literal is split before b because a hex escape would take b as one more digit.
    EXPECT_EQ(WideToNarrow(lone),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd");
    EXPECT_EQ(NarrowToWide("abc", 2), W16("ab"));
    EXPECT_EQ(NarrowToWide(nullptr), wstring16());
}

}  // namespace
