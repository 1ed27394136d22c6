// Gradual intensity maps: soft lines, polylines with joints, disc series.
#include <norb/core.h>
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Map = std::vector<uint8_t>;

// Packs a point into the pointer value itself, x in the low and y in the high 32 bits, as the
// lists store plain pointers. It needs 64-bit pointers, and the result must not be dereferenced.
const void* Pt(uint32_t x, uint32_t y) { return reinterpret_cast<const void*>(uintptr_t(x) | uintptr_t(y) << 32); }

constexpr int W = 24, H = 20;

uint8_t At(const Map& m, int x, int y) { return m[size_t(y) * W + x]; }

TEST(GradualPointList, DiscValues) {
    CPtrListCtrl points;
    points.AddData(Pt(10, 10));
    Map m(W * H, 0);
    DrawGradualPointList(W, H, &points, 4, 4, 1, 1, m.data());
    EXPECT_EQ(At(m, 10, 10), 255);
    // At distance R the falloff term is 0, so half of 255 is left: 127.5, cut to 127.
    EXPECT_EQ(At(m, 14, 10), 127);
    EXPECT_EQ(At(m, 10, 6), 127);
    EXPECT_EQ(At(m, 12, 10), 191);  // ((4 - 2) / 4 + 1) * 127.5
    // The distance is sqrt(17), about 4.12. Discs of a point list end exactly at R, unlike the
    // joints of a multi-line.
    EXPECT_EQ(At(m, 14, 11), 0);    // farther than 4
    EXPECT_EQ(At(m, 15, 10), 0);
}

TEST(GradualPointList, RadiusAndStrengthStepPerPoint) {
    // The first test uses the list class and this one the array class; the function takes either.
    CPtrArrayCtrl points;
    points.AddData(Pt(4, 4));
    points.AddData(Pt(15, 10));
    Map m(W * H, 0);
    // Point 0: R 2, v 1; point 1: R 2 + (6 - 2) / 2 = 4, v 1 + (0 - 1) / 2 = 0.5.
    DrawGradualPointList(W, H, &points, 2, 6, 1, 0, m.data());
    EXPECT_EQ(At(m, 4, 4), 255);
    EXPECT_EQ(At(m, 7, 4), 0);
    EXPECT_EQ(At(m, 15, 10), 127);
    // At the rim of the second disc (0 + 1) * 0.5 * 127.5 = 63.75 is cut to 63.
    EXPECT_EQ(At(m, 19, 10), 63);
    // Equal radii and strengths draw the same disc at every point.
    Map a(W * H, 0);
    DrawGradualPointList(W, H, &points, 3, 3, 0.8, 0.8, a.data());
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) EXPECT_EQ(At(a, 4 + dx, 4 + dy), At(a, 15 + dx, 10 + dy));
}

TEST(GradualLine, ProfileAcrossAndAlong) {
    Map m(W * H, 0);
    DrawGradualLine(W, H, 2, 10, 20, 10, 3, 3, 1, 1, m.data());
    EXPECT_EQ(At(m, 10, 10), 255);
    EXPECT_EQ(At(m, 10, 13), 127);  // at the edge: half
    EXPECT_EQ(At(m, 10, 7), 127);
    EXPECT_EQ(At(m, 10, 14), 0);
    EXPECT_EQ(At(m, 10, 12), 170);  // (1 + 1/3) * 0.5
    // Strength running from 0 to 1: at the middle of the axis 0.5.
    Map g(W * H, 0);
    DrawGradualLine(W, H, 2, 10, 20, 10, 3, 3, 0, 1, g.data());
    // x = 11 is the midpoint of 2 and 20.
    EXPECT_EQ(At(g, 11, 10), 127);
    EXPECT_EQ(At(g, 2, 10), 0);
    // Drawing twice changes nothing; a zero-length segment draws nothing.
    Map twice = m;
    // Overlapping shapes keep the larger value and are not added up, so a second pass leaves the
    // map as it is.
    DrawGradualLine(W, H, 2, 10, 20, 10, 3, 3, 1, 1, twice.data());
    EXPECT_EQ(twice, m);
    Map none(W * H, 0);
    DrawGradualLine(W, H, 5, 5, 5, 5, 3, 3, 1, 1, none.data());
    EXPECT_EQ(none, Map(W * H, 0));
}

TEST(GradualLine, ShapesPartlyOutsideDrawOnlyTheirInside) {
    const size_t guard = 64;
    // The map lies between two strips of known bytes, so a write just before or just after it
    // shows up in the loop below. A write that slips into a neighbouring row of the map would not.
    Map buf(W * H + 2 * guard, 0xAB);
    uint8_t* map = buf.data() + guard;
    std::fill(map, map + W * H, 0);
    DrawGradualLine(W, H, -10, -5, 30, 25, 6, 2, 1, 0.5, map);
    // These coordinates are far beyond the range of int32_t, so the drawn area must be limited
    // before anything is converted to an integer.
    DrawGradualLine(W, H, 1e12, -1e12, -1e12, 1e12, 3, 3, 1, 1, map);
    CPtrListCtrl points;
    points.AddData(Pt(0, 0));
    points.AddData(Pt(W - 1, H - 1));
    // Read as unsigned this x is huge and read as signed it is -16; both lie off the map.
    points.AddData(Pt(0xFFFFFFF0u, 3));
    DrawGradualMultiLine(W, H, &points, 5, 5, 1, 1, map);
    DrawGradualPointList(W, H, &points, 9, 9, 1, 1, map);
    for (size_t i = 0; i < guard; ++i) {
        ASSERT_EQ(buf[i], 0xAB);
        ASSERT_EQ(buf[guard + W * H + i], 0xAB);
    }
    EXPECT_EQ(map[0], 255);
    // The middle pixel lies almost on the segment between the two corner points.
    EXPECT_GT(map[size_t(H / 2) * W + W / 2], 0);
}

TEST(GradualMultiLine, TwoPointsAreOneLinePlusJointDiscs) {
    CPtrListCtrl points;
    points.AddData(Pt(4, 6));
    points.AddData(Pt(18, 12));
    Map multi(W * H, 0), single(W * H, 0);
    DrawGradualMultiLine(W, H, &points, 2, 4, 1, 0.5, multi.data());
    DrawGradualLine(W, H, 4, 6, 18, 12, 2, 4, 1, 0.5, single.data());
    // Joint discs: ((R - d) / R + 1) * v * 127.5 where d - R <= 0.5.
    const struct {
        int x, y;
        double R, v;
    } joints[] = {{4, 6, 2, 1}, {18, 12, 4, 0.5}};
    // Builds the expected joints by hand and merges them into the single line with the larger
    // value winning. The first disc takes the starting radius and strength, the last one the final
    // pair.
    for (const auto& j : joints) {
        const int reach = int(std::lround(j.R));
        for (int y = j.y - reach; y <= j.y + reach; ++y)
            for (int x = j.x - reach; x <= j.x + reach; ++x) {
                const double d = std::hypot(x - j.x, y - j.y);
                if (d - j.R > 0.5) continue;
                // Between R and R + 0.5 the quotient is slightly negative, so the value drops
                // below the half reached at the rim.
                const double v = ((j.R - d) / j.R + 1) * j.v * 127.5;
                const uint8_t b = uint8_t(v < 0 ? 0 : v > 255 ? 255 : int(v));
                uint8_t& p = single[size_t(y) * W + x];
                p = std::max(p, b);
            }
    }
    EXPECT_EQ(multi, single);
    // A joint disc reaches up to half a pixel past its radius.
    EXPECT_EQ(At(multi, 22, 13), 61);  // ((4 - sqrt(17)) / 4 + 1) * 0.5 * 127.5
}

TEST(GradualMultiLine, TooFewPointsDrawNothing) {
    CPtrListCtrl points;
    points.AddData(Pt(4, 6));
    Map m(W * H, 0);
    DrawGradualMultiLine(W, H, &points, 2, 4, 1, 0.5, m.data());
    // With too few points the map is not touched, so even a null map must be harmless.
    DrawGradualMultiLine(W, H, &points, 2, 4, 1, 0.5, nullptr);
    EXPECT_EQ(m, Map(W * H, 0));
}

}  // namespace
