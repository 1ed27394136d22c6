// RGBToHLS and HLSToRGB on the hues the other cases leave out: green the largest
// channel, and a hue whose shifted sample passes 360 degrees.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(HlsHues, GreenLargestGivesHuesAround120) {
    double h = 0, l = 0, s = 0;
    RGBToHLS(&h, &l, &s, 0, 255, 0);
    EXPECT_DOUBLE_EQ(h, 120);
    EXPECT_DOUBLE_EQ(l, 0.5);
    EXPECT_DOUBLE_EQ(s, 1);
    RGBToHLS(&h, &l, &s, 0, 255, 255);  // green and blue tie: green counts first
    EXPECT_DOUBLE_EQ(h, 180);
}

TEST(HlsHues, MagentaWrapsTheRedSamplePast360) {
    uint8_t r = 1, g = 1, b = 1;
    HLSToRGB(&r, &g, &b, 300, 0.5, 1);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
}

}  // namespace
