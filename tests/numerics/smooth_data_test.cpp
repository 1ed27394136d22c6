#include <norb/numerics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kUntouched = -12345.0;

struct SmoothCase {
    const char* name;
    std::vector<double> input;
    double jumpLimit;
    int32_t result;
    std::vector<double> output;  // empty: the output must stay untouched
};

class SmoothDataTable : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(SmoothDataTable, ProducesTheExpectedSeries) {
    const SmoothCase& c = GetParam();
    const std::vector<double> input = c.input;
    std::vector<double> output(input.size(), kUntouched);
    EXPECT_EQ(SmoothData(input.data(), output.data(), static_cast<int32_t>(input.size()), c.jumpLimit), c.result);
    EXPECT_EQ(input, c.input) << "the input must not change";
    if (c.output.empty()) {
        EXPECT_EQ(output, std::vector<double>(input.size(), kUntouched));
        return;
    }
    ASSERT_EQ(output.size(), c.output.size());
    for (size_t i = 0; i < output.size(); ++i) EXPECT_NEAR(output[i], c.output[i], 1e-12) << "sample " << i;
}

const SmoothCase kCases[] = {
    {"TooShort0", {}, 5, 0, {}},
    {"TooShort1", {1}, 5, 0, {}},
    {"TooShort2", {1, 2}, 5, 0, {}},
    // The band is 0, and the strict test finds no steady sample.
    {"ConstantSeries", {5, 5, 5, 5}, 5, 0, {}},
    {"NoSteadyRun", {1, 50, 1, 50, 1, 50}, 5, 0, {}},
    // The spike and the sample after it lie on the line from 3 to 6.
    {"SpikeBridged", {1, 2, 3, 40, 5, 6, 7, 8}, 5, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
    // An unsteady head is continued backwards with the slope at the anchor;
    // 3 of 10 replaced is exactly count / 3.
    {"HeadContinued", {30, 31, 3, 4, 5, 6, 7, 8, 9, 10}, 5, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    // An unsteady tail continues the last slope.
    {"TailContinued", {1, 2, 3, 4, 5, 6, 7, 8, 40, 41}, 5, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    // A jump of exactly the limit does not open a gap...
    {"JumpAtLimitKept", {1, 2, 3, 4, 9, 10, 11, 12}, 5, 1, {1, 2, 3, 4, 9, 10, 11, 12}},
    // ...nor close one: 35 stays in the gap that 36 closes.
    {"JumpAtLimitDoesNotClose", {1, 2, 3, 4, 5, 6, 30, 35, 36}, 5, 1, {1, 2, 3, 4, 5, 6, 16, 26, 36}},
    // 3 of 8 replaced is more than a third: the output is written all the same.
    {"TooManyReplaced", {1, 2, 3, 40, 30, 6, 7, 8}, 5, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    // A limit that no jump passes, and a NaN limit, leave no steady sample.
    {"ZeroLimit", {1, 2, 3, 4}, 0, 0, {}},
    {"NanLimit", {1, 2, 3, 4}, std::numeric_limits<double>::quiet_NaN(), 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmoothDataTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmoothData, EqualRunsAnchorOnTheEarlierOne) {
    // Runs of two steady samples start at 0 and at 6. From the earlier anchor the
    // forward pass bridges 30 .. 8 starting at 30, which fixes the rounding.
    const double input[] = {1, 2, 3, 30, 30, -20, 7, 8, 9};
    double output[9];
    EXPECT_EQ(SmoothData(input, output, 9, 5), 1);
    EXPECT_EQ(output[3], 3.0 + 1 * (30.0 - 3.0) / 2.0);
    EXPECT_EQ(output[4], 30.0);  // steady: its jump is 0 and it lies inside the band
    EXPECT_EQ(output[5], 30.0 + 1 * (8.0 - 30.0) / 3.0);
    EXPECT_EQ(output[6], 30.0 + 2 * (8.0 - 30.0) / 3.0);
}

TEST(SmoothData, NullArraysAreRefused) {
    const double input[] = {1, 2, 3, 4};
    double output[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(SmoothData(nullptr, output, 4, 5), 0);
    EXPECT_EQ(SmoothData(input, nullptr, 4, 5), 0);
    EXPECT_EQ(SmoothData(input, output, -4, 5), 0);
    for (double v : output) EXPECT_EQ(v, kUntouched);
}

TEST(SmoothData, NonFiniteSamples) {
    // A NaN makes the band NaN, so no sample is steady.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double withNan[] = {1, 2, nan, 4, 5, 6, 7};
    double output[9] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(SmoothData(withNan, output, 7, 5), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(output[i], kUntouched);
    // Spikes at the edge of the double range make the band infinite and their
    // jumps overflow; they are still bridged.
    const double spiky[] = {1, 2, 3, 4, 5, 1e308, -1e308, 8, 9};
    EXPECT_EQ(SmoothData(spiky, output, 9, 5), 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(output[i], i + 1.0) << "sample " << i;
}

}  // namespace
