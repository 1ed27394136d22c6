// Directives the printf-style formatter takes that other suites leave out: a width from
// the arguments that is negative, and the C99 length letters j, t, hh (unsigned), q and L.
#include "base/format.h"
#include "platform/text_convert.h"
#include "tests/foundation/format_call.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace {

TEST(FormatPaths, NegativeWidthFromArgumentsAlignsLeft) {
    EXPECT_EQ(F("[%*d]", -5, 42), "[42   ]");
    EXPECT_EQ(F("[%*s]", -4, "ab"), "[ab  ]");
    // The '-' flag and a negative width say the same thing once.
    EXPECT_EQ(F("[%-*d]", -5, 7), "[7    ]");
    EXPECT_EQ(F("[%*d]", 5, 42), "[   42]");
}

// The most negative int has no positive counterpart: the text is not padded, and taking
// its magnitude must not overflow.
TEST(FormatPaths, MostNegativeWidthPadsNothing) {
    EXPECT_EQ(F("[%*s]", INT_MIN, "ab"), "[ab]");
    EXPECT_EQ(F("[%*c]", INT_MIN, 'z'), "[z]");
}

TEST(FormatPaths, C99LengthLetters) {
    EXPECT_EQ(F("%jd %ji", static_cast<intmax_t>(-9000000000LL), static_cast<intmax_t>(5)), "-9000000000 5");
    EXPECT_EQ(F("%ju %jx", static_cast<uintmax_t>(18446744073709551615ULL), static_cast<uintmax_t>(255)),
              "18446744073709551615 ff");
    EXPECT_EQ(F("%td %tu", static_cast<ptrdiff_t>(-12), static_cast<size_t>(12)), "-12 12");
    // hh cuts an unsigned argument to a byte, as it does a signed one.
    EXPECT_EQ(F("%hhu %hhx", 300u, 0x1ffu), "44 ff");
    EXPECT_EQ(F("%qd %qu", -5000000000LL, 5000000000ULL), "-5000000000 5000000000");
    EXPECT_EQ(F("%.2Lf %Le", 2.5L, 1.0L), "2.50 1.000000e+00");
}

}  // namespace
