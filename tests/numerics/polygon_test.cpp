/*
 * Checks two point-in-polygon functions, one on int32_t points and one on separate arrays of
 * double coordinates, against a shared result code: 1 inside, 0 on the boundary, -1 outside or
 * refused input. Polygons are vertex lists whose last vertex joins back to the first without being
 * repeated. The integer tests loop over a table and then probe bad arguments and the ends of the
 * 32-bit range. The double tests reuse the square and the slanted triangle, because the two
 * functions differ on horizontal edges, on rounding and on how near counts as touching.
 */
#include <norb/numerics.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// The polygon string is just a label for failure messages. Each row holds its own copy of the
// vertices, so the pointer taken from data() stays valid while the row is in use.
struct PolygonCase {
    const char* polygon;
    std::vector<POINT> vertices;
    int32_t x, y, expected;
};

// The left side, x = 0, exists only as the closing edge from (0, 10) back to (0, 0). The row that
// expects 0 at (0, 5) therefore fails if that edge is left out.
const std::vector<POINT> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// A U open at the top: the notch 3 < x < 7, y > 3 is outside.
const std::vector<POINT> kU = {{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 3}, {3, 3}, {3, 10}, {0, 10}};
const std::vector<POINT> kSlant = {{0, 0}, {3, 0}, {0, 7}};
const std::vector<POINT> kSlantMirrored = {{0, 0}, {-3, 0}, {0, 7}};
const std::vector<POINT> kHuge = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
// This is kSquare with its first and third corners doubled, so ordinary points must get the same
// answers as on the square.
const std::vector<POINT> kRepeated = {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}};
const std::vector<POINT> kCollapsed = {{4, 4}, {4, 4}, {4, 4}};

TEST(PolygonSides, IntegerTable) {
    const PolygonCase cases[] = {
        {"square", kSquare, 5, 5, 1},
        {"square", kSquare, 5, 0, 0},
        {"square", kSquare, 10, 5, 0},
        {"square", kSquare, 15, 5, -1},
        {"square", kSquare, 0, 5, 0},
        {"square", kSquare, 5, 10, 0},
        {"square", kSquare, 0, 0, 0},
        {"square", kSquare, 10, 10, 0},
        {"square", kSquare, -1, 5, -1},
        {"square", kSquare, 5, -1, -1},
        {"square", kSquare, 5, 11, -1},
        {"U", kU, 5, 5, -1},
        {"U", kU, 1, 5, 1},
        {"U", kU, 8, 8, 1},
        {"U", kU, 5, 2, 1},
        {"U", kU, 5, 3, 0},
        {"U", kU, 7, 6, 0},
        // The crossing of the slanted edge at y = 1 is 18 / 7, truncated to 2: a
        // point at x = 2 counts as on the boundary although it lies inside.
        {"slant", kSlant, 2, 1, 0},
        {"slant", kSlant, 1, 1, 1},
        {"slant", kSlant, 3, 1, -1},
        // Truncation goes toward zero: -18 / 7 becomes -2, not -3.
        {"mirrored slant", kSlantMirrored, -2, 1, 0},
        {"mirrored slant", kSlantMirrored, -1, 1, 1},
        // Products of these differences need 62 bits; the crossings are exact.
        {"huge", kHuge, 0, 0, 1},
        {"huge", kHuge, 999999999, 0, 1},
        {"huge", kHuge, 1000000000, 0, 0},
        {"huge", kHuge, 1000000001, 0, -1},
        {"huge", kHuge, -1000000001, 0, -1},
        // Zero-length edges are horizontal edges that only their own point lies on.
        {"repeated vertices", kRepeated, 5, 5, 1},
        {"repeated vertices", kRepeated, 10, 5, 0},
        {"repeated vertices", kRepeated, 15, 5, -1},
        {"collapsed", kCollapsed, 4, 4, 0},
        {"collapsed", kCollapsed, 5, 4, -1},
        {"collapsed", kCollapsed, 4, 5, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPointInPolygonSides(c.x, c.y, c.vertices.data(), static_cast<int32_t>(c.vertices.size())),
                  c.expected)
            << c.polygon << " at (" << c.x << ", " << c.y << ")";
}

TEST(PolygonSides, TooFewVertices) {
    // A count of 2 encloses no area, so even a point within the square is outside. The next call
    // shows that (0, 0), a stored vertex, is not on the boundary either once the count is 0.
    EXPECT_EQ(IsPointInPolygonSides(5, 5, kSquare.data(), 2), -1);
    EXPECT_EQ(IsPointInPolygonSides(0, 0, kSquare.data(), 0), -1);
    EXPECT_EQ(IsPointInPolygonSides(0, 0, kSquare.data(), -4), -1);
    EXPECT_EQ(IsPointInPolygonSides(5, 5, nullptr, 4), -1);
}

TEST(PolygonSides, ExtremeCoordinates) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // The sides are 4294967295 long, so a coordinate difference does not fit in int32_t, and the
    // product of two such differences does not fit in int64_t either.
    const std::vector<POINT> extreme = {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}};
    EXPECT_EQ(IsPointInPolygonSides(0, 0, extreme.data(), 4), 1);
    EXPECT_EQ(IsPointInPolygonSides(kMax, 0, extreme.data(), 4), 0);
    EXPECT_EQ(IsPointInPolygonSides(kMin, 0, extreme.data(), 4), 0);
    const std::vector<POINT> diamond = {{0, kMin}, {kMax, 0}, {0, kMax}, {kMin, 0}};
    EXPECT_EQ(IsPointInPolygonSides(0, 0, diamond.data(), 4), 1);
    EXPECT_EQ(IsPointInPolygonSides(kMax, kMax, diamond.data(), 4), -1);
    // The lower left edge runs from (kMin, 0) to (0, kMin) and crosses y = -1 at kMin + 1. The
    // point lies one unit to the left of that, so an answer of -1 needs exact arithmetic at this
    // size.
    EXPECT_EQ(IsPointInPolygonSides(kMin, -1, diamond.data(), 4), -1);
}

struct DoubleCase {
    double x, y;
    int32_t expected;
};

TEST(PolygonSides, DoubleSquare) {
    // The coordinates are the corners of kSquare, in the same order, split into one array per
    // axis.
    const double xs[] = {0, 10, 10, 0}, ys[] = {0, 0, 10, 10};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const DoubleCase cases[] = {
        {5, 5, 1},
        {9.6, 5, 0},  // within 0.5 of the edge at x = 10
        {9.4, 5, 1},
        {10.4, 5, 0},
        {10.6, 5, -1},
        {-0.49, 5, 0},
        {0.5, 5, 1},  // exactly 0.5 away is not on the boundary
        {15, 5, -1},
        // No horizontal-edge test: the bottom edge counts as inside, the top one
        // as outside.
        {5, 0, 1},
        {5, 10, -1},
        {nan, 5, -1},
        {5, nan, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPointInPolygonSides_Double(c.x, c.y, xs, ys, 4), c.expected) << "(" << c.x << ", " << c.y << ")";
}

TEST(PolygonSides, DoubleSlantIsNotTruncated) {
    const double xs[] = {0, 3, 0}, ys[] = {0, 0, 7};
    // The crossing at y = 1 is 2.571..., more than 0.5 away from x = 2.
    EXPECT_EQ(IsPointInPolygonSides_Double(2, 1, xs, ys, 3), 1);
    // 2.571 - 2.2 = 0.371 is under 0.5 and counts as touching, while 3.1 - 2.571 = 0.529 is over
    // it and falls outside.
    EXPECT_EQ(IsPointInPolygonSides_Double(2.2, 1, xs, ys, 3), 0);
    EXPECT_EQ(IsPointInPolygonSides_Double(3.1, 1, xs, ys, 3), -1);
}

TEST(PolygonSides, DoubleDegenerateInput) {
    const double xs[] = {0, 10, 10, 0}, ys[] = {0, 0, 10, 10};
    EXPECT_EQ(IsPointInPolygonSides_Double(5, 5, xs, ys, 2), -1);
    EXPECT_EQ(IsPointInPolygonSides_Double(5, 5, nullptr, ys, 4), -1);
    EXPECT_EQ(IsPointInPolygonSides_Double(5, 5, xs, nullptr, 4), -1);
    const double same[] = {4, 4, 4};
    // The integer function answers 0 for the same collapsed triangle. Here no edge spans a range
    // of y, so there is no crossing for the point to be near.
    EXPECT_EQ(IsPointInPolygonSides_Double(4, 4, same, same, 3), -1);
    const double inf = std::numeric_limits<double>::infinity();
    // Differences of infinities can turn into NaN, so no particular answer is expected and the
    // result is discarded. The call just has to return.
    const double wild[] = {-inf, inf, 0}, wildY[] = {0, 0, inf};
    (void)IsPointInPolygonSides_Double(1, 1, wild, wildY, 3);
}

}  // namespace
