#include <norb/numerics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct PairCase {
    int32_t a, b, expected;
};

TEST(IntegerMath, Gcd) {
    const PairCase cases[] = {
        {12, 18, 6}, {18, 12, 6}, {7, 7, 7},     {0, 5, 1},          {-4, 6, 1},   {6, -4, 1},
        {17, 5, 1},  {1, 9, 1},   {48, 180, 12}, {kMax, kMax, kMax}, {kMin, 4, 1}, {1073741824, 536870912, 536870912},
    };
    for (const auto& c : cases) EXPECT_EQ(calc_gcd(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST(IntegerMath, Lcm) {
    const PairCase cases[] = {
        {4, 6, 12},
        {6, 4, 12},
        {7, 7, 7},
        {3, 5, 15},
        // A non-positive operand makes the divisor 1, so the product remains.
        {0, 5, 0},
        {-4, 6, -24},
        // 65536 * 65537 does not fit: the product wraps in 32 bits.
        {65536, 65537, static_cast<int32_t>(65536u * 65537u)},
    };
    for (const auto& c : cases) EXPECT_EQ(calc_lcm(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

struct ArrayCase {
    std::vector<int32_t> values;
    int32_t gcd, lcm;
};

TEST(IntegerMath, Arrays) {
    const ArrayCase cases[] = {
        {{12, 18, 30}, 6, 180}, {{4, 6, 10}, 2, 60},      {{}, 1, 1}, {{-5}, -5, -5}, {{9}, 9, 9}, {{-5, 10}, 1, -50},
        {{8, 0, 4}, 1, 0},      {{2, 3, 4, 5, 6}, 1, 60},
    };
    for (const auto& c : cases) {
        const int32_t n = static_cast<int32_t>(c.values.size());
        EXPECT_EQ(calc_gcd_array(c.values.data(), n), c.gcd) << "case of " << n;
        EXPECT_EQ(calc_lcm_array(c.values.data(), n), c.lcm) << "case of " << n;
    }
    const int32_t some[] = {4, 6};
    EXPECT_EQ(calc_gcd_array(some, -3), 1);
    EXPECT_EQ(calc_lcm_array(some, -3), 1);
    EXPECT_EQ(calc_gcd_array(nullptr, 2), 1);
    EXPECT_EQ(calc_lcm_array(nullptr, 2), 1);
}

TEST(IntegerMath, Factorial) {
    EXPECT_EQ(Factorial(0), 1);
    EXPECT_EQ(Factorial(-7), 1);
    EXPECT_EQ(Factorial(kMin), 1);
    EXPECT_EQ(Factorial(1), 1);
    EXPECT_EQ(Factorial(5), 120);
    EXPECT_EQ(Factorial(20), 2432902008176640000LL);
    // 21! wraps in 64 bits.
    EXPECT_EQ(static_cast<uint64_t>(Factorial(21)), 2432902008176640000ULL * 21ULL);
    uint64_t wrapped = 1;
    for (uint64_t i = 2; i <= 65; ++i) wrapped *= i;
    EXPECT_EQ(static_cast<uint64_t>(Factorial(65)), wrapped);
    EXPECT_NE(Factorial(65), 0);
    // From 66 on the wrapped product has 64 factors of two.
    EXPECT_EQ(Factorial(66), 0);
    EXPECT_EQ(Factorial(kMax), 0);
}

TEST(IntegerMath, Combine) {
    struct Case {
        int32_t n, k;
        int64_t expected;
    };
    const Case cases[] = {
        {5, 2, 10},
        {5, 0, 1},
        {5, 5, 1},
        {10, 3, 120},
        {20, 10, 184756},
        {0, 0, 1},
        // Factorials of numbers <= 0 are 1 and the quotient truncates.
        {5, 7, 0},
        {3, -2, 0},
        {-3, -1, 1},
        {2, 1, 2},
        // 80! is 0 when wrapped and so is 40! * 40!: no division by zero.
        {80, 40, 0},
        {kMax, -1, 0},
        {kMax, kMin, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(calc_combine(c.n, c.k), c.expected) << c.n << " over " << c.k;
    // Beyond 20 the wrapped factorials are divided as unsigned numbers.
    const uint64_t f21 = 2432902008176640000ULL * 21ULL;
    EXPECT_EQ(static_cast<uint64_t>(calc_combine(21, 1)), f21 / 2432902008176640000ULL);
}

TEST(IntegerMath, OneBitCount) {
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0}, {1, 1}, {-1, 32}, {kMin, 1}, {kMax, 31}, {0x0F0F0F0F, 16}, {6, 2},
    };
    for (const auto& [value, bits] : cases) EXPECT_EQ(GetOneBitCount(value), bits) << value;
}

struct PowerCase {
    int32_t value, base, increase, decrease, nearest;
};

TEST(IntegerMath, Powers) {
    const PowerCase cases[] = {
        {5, 2, 8, 4, 4},
        {6, 2, 8, 4, 4},  // tie goes to the lower power
        {7, 2, 8, 4, 8},
        {8, 2, 8, 4, 8},  // an exact power is not below itself
        {1, 2, 1, 1, 1},
        {0, 2, 1, 1, 1},
        {-9, 3, 1, 1, 1},
        {2, 2, 2, 1, 2},
        {10, 3, 27, 9, 9},
        {20, 3, 27, 9, 27},
        {1000, 10, 1000, 100, 1000},
        {1001, 10, 10000, 1000, 1000},
        {1 << 30, 2, 1 << 30, 1 << 29, 1 << 30},
        // Base 1, and every base below it, returns the value.
        {37, 1, 37, 37, 37},
        {37, 0, 37, 37, 37},
        {37, -1, 37, 37, 37},
        {37, -2, 37, 37, 37},
        {-37, kMin, -37, -37, -37},
        // The next power of two past 2^30 does not fit in 32 bits.
        {(1 << 30) + 1, 2, 0, 1 << 30, 1 << 30},
        {kMax, 2, 0, 1 << 30, 0},
        {kMax, 3, 0, 1162261467, 1162261467},
        {1162261468, 3, 0, 1162261467, 1162261467},
        {kMax, kMax, kMax, 1, kMax},
        {kMax - 1, kMax, kMax, 1, kMax},
        {5, kMax, kMax, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IncreaseToPowerOf(c.value, c.base), c.increase) << c.value << " base " << c.base;
        EXPECT_EQ(DecreaseToPowerOf(c.value, c.base), c.decrease) << c.value << " base " << c.base;
        EXPECT_EQ(GetNearestPowerOf(c.value, c.base), c.nearest) << c.value << " base " << c.base;
    }
}

TEST(IntegerMath, FastInvSqrtIsCloseForPositiveNormals) {
    EXPECT_NEAR(FastInvSqrt(4.0f), 0.5f, 0.5f * 0.002f);
    // One Newton step leaves at most about 0.175 % of relative error.
    for (float x = std::numeric_limits<float>::min(); x < std::numeric_limits<float>::max() / 8; x *= 2.37f) {
        const double exact = 1.0 / std::sqrt(static_cast<double>(x));
        EXPECT_NEAR(FastInvSqrt(x) / exact, 1.0, 0.002) << x;
    }
}

TEST(IntegerMath, FastInvSqrtReturnsForEveryPattern) {
    // Negative numbers, zero, infinities and NaN have no meaningful answer but
    // must not trap; zero gives a huge finite value.
    EXPECT_TRUE(std::isfinite(FastInvSqrt(0.0f)));
    EXPECT_GT(FastInvSqrt(0.0f), 1e18f);
    for (float x : {-0.0f, -1.0f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::denorm_min()})
        (void)FastInvSqrt(x);
}

}  // namespace
