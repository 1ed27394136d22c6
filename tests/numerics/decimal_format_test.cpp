#include <norb/numerics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(DecimalFormat, SuitableDecimalCount) {
    struct Case {
        double value;
        int32_t maxDecimals, expected;
    };
    const Case cases[] = {
        {3.0, 4, 0},
        {2.5, 4, 1},
        {0.25, 4, 2},
        {1.0 / 3, 4, 4},
        {1.0 / 3, 6, 6},
        {-2.5, 4, 1},
        {-0.125, 6, 3},
        {2.75, 1, 1},
        {1.0 / 3, 0, 0},
        {1.0 / 3, -2, 0},
        {3.0, kMin, 0},
        // The remainder 0.004 is below both 0.01 and the limit of 0.1 or 0.01...
        {3.004, 1, 0},
        {3.004, 2, 0},
        // ...but not below 0.0001.
        {3.004, 4, 3},
        // With one decimal the threshold is 0.01, not 0.1.
        {3.05, 1, 1},
        // Beyond 2^53 every double is whole; NaN and infinities have no fraction to show.
        {1e300, 5, 0},
        {-1e19, 5, 0},
        {kNan, 4, 0},
        {kInf, 4, 0},
        {-kInf, 4, 0},
        // Up to 323 decimals the limit is a tiny positive number; from 324 on it is
        // 0, which every remainder reaches, so the count is the maximum.
        {3.0, 323, 0},
        {3.0, 324, 324},
        {0.5, 400, 400},
        {3.0, kMax, kMax},
        {kNan, kMax, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSuitableDecimalFormatCount(c.value, c.maxDecimals), c.expected)
            << c.value << " with at most " << c.maxDecimals;
}

TEST(DecimalFormat, CompareByDecimal) {
    struct Case {
        double a, b;
        int32_t decimals, expected;
    };
    const Case cases[] = {
        {1.004, 1.001, 2, 0},
        {1.006, 1.001, 2, 1},
        {2.4, 1.6, 0, 0},
        {2.5, 2.4, 0, 1},
        {-2.5, -3.4, 0, 0},
        {-2.5, -2.4, 0, 1},
        {2.5, 2.4, -3, 1},
        {2.4, 1.6, kMin, 0},
        {1.25, 1.2, 1, 1},
        {5.0, 5.0, 9, 0},
        {1.0, 1.0 + 1e-9, 9, 1},
        // From 10 decimals the 32-bit scale wraps (10^10 becomes 1410065408), and
        // from 32 on it is 0: then every pair of finite values is equal.
        {1.0, 1.0 + 1e-9, 10, 1},
        {1.0, 2.0, 32, 0},
        {-1e300, 1e300, kMax, 0},
        // NaN and products outside 64 bits all become the lowest 64-bit value, as
        // the x86 conversion gives.
        {1e300, 2e300, 2, 0},
        {kInf, -kInf, 0, 0},
        {kNan, kNan, 2, 0},
        {kNan, 1.0, 2, 1},
        {kInf, 1.0, 32, 1},
        // 2^62 still converts.
        {4611686018427387904.0, 4611686018427387904.0 * 1.5, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareValueByDecimal(c.a, c.b, c.decimals), c.expected)
            << c.a << " vs " << c.b << " at " << c.decimals;
}

}  // namespace
