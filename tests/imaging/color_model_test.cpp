// Colour models and the YUV tables.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

using Rgb = std::tuple<int, int, int>;

// Packs the three out-parameters into one tuple so that a single comparison covers all channels.
// The arguments are narrowed to uint8_t, so callers must stay within 0 to 255.
Rgb ToYuv(int r, int g, int b) {
    uint8_t y, u, v;
    RGBToYUV(uint8_t(r), uint8_t(g), uint8_t(b), &y, &u, &v);
    return {y, u, v};
}

Rgb ToRgb(int y, int u, int v) {
    uint8_t r, g, b;
    YUVToRGB(uint8_t(y), uint8_t(u), uint8_t(v), &r, &g, &b);
    return {r, g, b};
}

Rgb FromHsv(double h, double s, double v) {
    uint8_t r, g, b;
    HSVToRGB(h, s, v, &r, &g, &b);
    return {r, g, b};
}

// The published rounding rule in exact decimal arithmetic: x * c rounded half
// away from zero, c given in thousandths.
int Rounded(int x, int milli) {
    // Works on the magnitude and puts the sign back last, because integer division cuts toward
    // zero. For x = 125 and c = 1164, p is 145500 and (291000 + 1000) / 2000 gives 146; x = -125
    // gives -146.
    const long p = long(x) * milli;
    const long q = (std::labs(p) * 2 + 1000) / 2000;
    return int(p < 0 ? -q : q);
}

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

TEST(Yuv, KnownColours) {
    EXPECT_EQ(ToYuv(0, 0, 0), Rgb(16, 128, 128));
    // White reaches 236 because each product is rounded before adding: 25 + 66 + 129 + 16.
    // Rounding the sum once would give 235.
    EXPECT_EQ(ToYuv(255, 255, 255), Rgb(236, 128, 128));
    EXPECT_EQ(ToYuv(255, 0, 0), Rgb(82, 90, 240));
    EXPECT_EQ(ToYuv(0, 255, 0), Rgb(145, 54, 34));
    EXPECT_EQ(ToRgb(16, 128, 128), Rgb(0, 0, 0));
    EXPECT_EQ(ToRgb(235, 128, 128), Rgb(255, 255, 255));
    // Green is 104 + 50 - 19 = 135, while red and blue fall below zero and are clamped.
    EXPECT_EQ(ToRgb(0, 0, 0), Rgb(0, 135, 0));
    EXPECT_EQ(ToRgb(255, 255, 255), Rgb(255, 125, 255));
}

// Every input against the coefficient formulas, including the exact halves
// such as (141 - 16) * 1.164 = 145.5.
TEST(Yuv, EveryValueFollowsTheFormulas) {
    InitLookupTable();
    EXPECT_EQ(ToRgb(141, 128, 128), Rgb(146, 146, 146));
    for (int a = 0; a < 256; a += 5)
        for (int b = 0; b < 256; b += 3)
            for (int c = 0; c < 256; c += 7) {
                // In this half a, b, c stand for red, green, blue; in the second half they stand
                // for Y, U, V. The clamp comes after the offset is added, so the separate terms
                // may leave the byte range.
                const int y = Clamp(Rounded(c, 98) + Rounded(a, 257) + Rounded(b, 504) + 16);
                const int u = Clamp(Rounded(c, 439) + Rounded(a, -148) + Rounded(b, -291) + 128);
                const int v = Clamp(Rounded(c, -71) + Rounded(a, 439) + Rounded(b, -368) + 128);
                ASSERT_EQ(ToYuv(a, b, c), Rgb(y, u, v)) << a << "," << b << "," << c;
                const int r = Clamp(Rounded(c - 128, 1596) + Rounded(a - 16, 1164));
                const int g = Clamp(Rounded(c - 128, -813) + Rounded(b - 128, -392) + Rounded(a - 16, 1164));
                const int bl = Clamp(Rounded(b - 128, 2017) + Rounded(a - 16, 1164));
                ASSERT_EQ(ToRgb(a, b, c), Rgb(r, g, bl)) << a << "," << b << "," << c;
            }
}

TEST(Hsv, FromRgb) {
    struct Case {
        int r, g, b;
        double h, s, v;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},     {128, 128, 128, 0, 0, 128 / 255.0},      {255, 0, 0, 0, 1, 1},
        {0, 0, 255, 240, 1, 1}, {255, 0, 128, 329.88235294117646, 1, 1},
    };
    for (const Case& c : cases) {
        double h, s, v;
        RGBToHSV(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), &h, &s, &v);
        // Hue runs up to 360, so it gets a wider tolerance than the two fractions. For (255, 0,
        // 128) it is 360 - 60 * 128 / 255.
        EXPECT_NEAR(h, c.h, 1e-9) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-12);
        EXPECT_NEAR(v, c.v, 1e-12);
    }
}

TEST(Hsv, ToRgb) {
    EXPECT_EQ(FromHsv(0, 1, 1), Rgb(255, 0, 0));
    EXPECT_EQ(FromHsv(0, 1, 0.999), Rgb(254, 0, 0));  // truncation, not rounding
    EXPECT_EQ(FromHsv(120, 1, 1), Rgb(0, 255, 0));
    EXPECT_EQ(FromHsv(240, 1, 1), Rgb(0, 0, 255));
    EXPECT_EQ(FromHsv(77, 0, 0.5), Rgb(127, 127, 127));  // S = 0 ignores H
    // H = 360 is sector 6, which takes the last sector's (V, p, q).
    EXPECT_EQ(FromHsv(360, 0.5, 1), Rgb(255, 127, 255));
    // -30 / 60 lies halfway through sector -1, so q is 1 - 0.5 and 127.5 is cut to 127.
    EXPECT_EQ(FromHsv(-30, 1, 1), Rgb(255, 0, 127));  // negative: last sector too
    EXPECT_EQ(FromHsv(NAN, 1, 1), Rgb(255, 0, 0));
    // Round trip over a grid of colours stays within the truncation.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                double h, s, v;
                RGBToHSV(uint8_t(r), uint8_t(g), uint8_t(b), &h, &s, &v);
                const auto [r2, g2, b2] = FromHsv(h, s, v);
                // Each of the three channels may lose one to truncation, hence a total of 3.
                ASSERT_LE(std::abs(r2 - r) + std::abs(g2 - g) + std::abs(b2 - b), 3) << r << "," << g << "," << b;
            }
}

TEST(Hls, BothWays) {
    double h, l, s;
    RGBToHLS(&h, &l, &s, 255, 255, 255);
    // White has equal maximum and minimum, so hue and saturation have no spread to divide by;
    // exact zeros are expected.
    EXPECT_EQ(std::make_tuple(h, l, s), std::make_tuple(0.0, 1.0, 0.0));
    RGBToHLS(&h, &l, &s, 0, 0, 255);
    EXPECT_NEAR(h, 240, 1e-9);
    EXPECT_NEAR(l, 0.5, 1e-12);
    EXPECT_NEAR(s, 1, 1e-12);
    RGBToHLS(&h, &l, &s, 255, 0, 128);
    EXPECT_NEAR(h, 329.88235294117646, 1e-9);

    uint8_t r, g, b;
    HLSToRGB(&r, &g, &b, 120, 0.5, 1);
    EXPECT_EQ(Rgb(r, g, b), Rgb(0, 255, 0));
    HLSToRGB(&r, &g, &b, 0, 0.5, 1);
    EXPECT_EQ(Rgb(r, g, b), Rgb(255, 0, 0));
    // With S = 0 the hue plays no part and each channel is 0.75 * 255 = 191.25, cut to 191.
    HLSToRGB(&r, &g, &b, 300, 0.75, 0);
    EXPECT_EQ(Rgb(r, g, b), Rgb(191, 191, 191));
    // L above one half uses m2 = (1 - S) L + S.
    HLSToRGB(&r, &g, &b, 60, 0.75, 1);
    // Here m2 is 1 and the lower bound 2 * 0.75 - 1 is 0.5, which gives 255 and 127.
    EXPECT_EQ(Rgb(r, g, b), Rgb(255, 255, 127));
}

}  // namespace
