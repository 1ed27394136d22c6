/*
 * Checks the helpers that set, move, scale, compare, clip and place integer rectangles stored as
 * left, top, right and bottom edges. Rectangle assertions go through the global operator==, which
 * calls IsRectEqual, so the other tests lean on the function that the Equality test checks by its
 * plain return value. Many tests also push coordinates to the 32-bit limits, where sums wrap, and
 * pass null pointers, where the call just has to return. Functions whose output may share storage
 * with an input are run that way too.
 */
#include <norb/numerics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

// Found by argument-dependent lookup from the assertions, so global like RECT.
bool operator==(const RECT& a, const RECT& b) { return IsRectEqual(&a, &b) == 1; }
// GoogleTest calls this when an assertion fails, so the message shows the four edges rather than
// raw bytes.
void PrintTo(const RECT& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The last two arguments are the right and bottom edges. SetRectXY takes a width and a height
// there instead, which is why 10, 20, 30, 40 is compared with R(10, 20, 40, 60).
RECT R(int32_t l, int32_t t, int32_t r, int32_t b) { return RECT{l, t, r, b}; }

TEST(Rect, SetPointAndRect) {
    POINT p{};
    SetPointXY(&p, -3, 7);
    EXPECT_EQ(p.x, -3);
    EXPECT_EQ(p.y, 7);
    RECT r{};
    SetRectXY(&r, 10, 20, 30, 40);
    EXPECT_EQ(r, R(10, 20, 40, 60));
    SetRectXY(&r, kMax, 0, 1, -1);
    EXPECT_EQ(r, R(kMax, 0, kMin, -1));  // 32-bit sums wrap
    SetPointXY(nullptr, 1, 2);
    SetRectXY(nullptr, 1, 2, 3, 4);
}

TEST(Rect, RelativeRect) {
    const RECT in = R(10, 20, 40, 60);
    RECT out{};
    GetRelativeRect(&in, &out);
    EXPECT_EQ(out, R(0, 0, 30, 40));
    RECT same = R(-5, -5, 5, 15);
    // Input and output are the same object. If left were zeroed before the width was taken, right
    // would come out as 5 instead of 5 - (-5) = 10.
    GetRelativeRect(&same, &same);
    EXPECT_EQ(same, R(0, 0, 10, 20));
    // The true width is 4294967295, which wraps to -1 in 32 bits.
    const RECT wide = R(kMin, 0, kMax, 1);
    GetRelativeRect(&wide, &out);
    EXPECT_EQ(out, R(0, 0, -1, 1));
    GetRelativeRect(nullptr, &out);
    GetRelativeRect(&in, nullptr);
}

TEST(Rect, Scale) {
    struct Case {
        RECT in;
        double sx, sy;
        RECT expected;
    };
    // Left and right are multiplied by sx, top and bottom by sy, each edge separately. Truncating
    // per edge can change the size: -3 and 3 times 0.5 become -1 and 1, a width of 2 instead of 3.
    // Negative factors leave right smaller than left, because the edges are not put back in order.
    const Case cases[] = {
        {R(10, 20, 30, 40), 2, 0.5, R(20, 10, 60, 20)},
        // Truncation toward zero on both sides of it.
        {R(-3, -3, 3, 3), 0.5, 1.5, R(-1, -4, 1, 4)},
        {R(1, 2, 3, 4), -1, -1, R(-1, -2, -3, -4)},
        // Products outside 32 bits, and NaN, become INT32_MIN.
        {R(-1, 1, 1000, 2), 3e9, 1, R(kMin, 1, kMin, 2)},
        {R(1, 1, 1, 1), std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
         R(kMin, kMin, kMin, kMin)},
        {R(kMin, 0, kMax, 0), 1, 1, R(kMin, 0, kMax, 0)},
    };
    for (const auto& c : cases) {
        // ScaleRect works in place, so the constant table row is copied first.
        RECT r = c.in;
        ScaleRect(&r, c.sx, c.sy);
        EXPECT_EQ(r, c.expected) << c.sx << ", " << c.sy;
    }
    ScaleRect(nullptr, 1, 1);
}

TEST(Rect, InflatRectMovesWithoutResizing) {
    RECT r = R(0, 0, 10, 10);
    // Both edges of an axis get the same offset. Pushing opposite edges apart would give (-5, 5,
    // 15, 5) here.
    InflatRect(&r, 5, -5);
    EXPECT_EQ(r, R(5, -5, 15, 5));
    RECT edge = R(kMax, 0, kMax, 0);
    InflatRect(&edge, 1, 0);
    EXPECT_EQ(edge, R(kMin, 0, kMin, 0));
    InflatRect(nullptr, 1, 1);
}

TEST(Rect, Equality) {
    const RECT a = R(1, 2, 3, 4);
    // Each rectangle differs from a in exactly one edge, so leaving out any one of the four
    // comparisons makes a row fail.
    const RECT cases[] = {R(0, 2, 3, 4), R(1, 0, 3, 4), R(1, 2, 0, 4), R(1, 2, 3, 0)};
    EXPECT_EQ(IsRectEqual(&a, &a), 1);
    const RECT copy = a;
    EXPECT_EQ(IsRectEqual(&a, &copy), 1);
    for (const auto& other : cases) EXPECT_EQ(IsRectEqual(&a, &other), 0);
    EXPECT_EQ(IsRectEqual(&a, nullptr), 0);
    EXPECT_EQ(IsRectEqual(nullptr, &a), 0);
}

TEST(Rect, BoundRect) {
    struct Case {
        RECT a, b, expected;
    };
    // The result is the overlap: the larger left and top, the smaller right and bottom. For 0..10
    // and 20..30 that gives left 20 and right 10, so left is pulled back to 10. A missing overlap
    // thus yields a zero-size box at that edge, not a zeroed rectangle.
    const Case cases[] = {
        {R(0, 0, 10, 10), R(5, 5, 20, 20), R(5, 5, 10, 10)},
        {R(0, 0, 10, 10), R(20, 20, 30, 30), R(10, 10, 10, 10)},
        // Empty in one direction only: that direction collapses onto its far edge.
        {R(0, 0, 10, 10), R(20, 2, 30, 8), R(10, 2, 10, 8)},
        {R(0, 0, 10, 10), R(2, 20, 8, 30), R(2, 10, 8, 10)},
        {R(0, 0, 10, 10), R(10, 0, 20, 10), R(10, 0, 10, 10)},
        {R(-5, -5, 5, 5), R(-10, -10, 10, 10), R(-5, -5, 5, 5)},
    };
    for (const auto& c : cases) {
        RECT out{};
        BoundRect(&out, &c.a, &c.b);
        EXPECT_EQ(out, c.expected);
        // Fresh copies let the output overwrite either input without damaging the table row that
        // the other call reads.
        RECT a = c.a, b = c.b;
        BoundRect(&a, &a, &c.b);
        EXPECT_EQ(a, c.expected) << "out as a";
        BoundRect(&b, &c.a, &b);
        EXPECT_EQ(b, c.expected) << "out as b";
    }
    RECT out{};
    BoundRect(&out, nullptr, &out);
    BoundRect(nullptr, &out, &out);
}

TEST(Rect, TextRectByDirect) {
    struct Case {
        RECT bounds;
        int32_t w, h, flags;
        RECT expected;
    };
    const RECT b = R(0, 0, 100, 50);
    // In flags, 1 centres horizontally, 2 aligns right, 4 centres vertically and 8 aligns to the
    // bottom; 0 means left and top. The box is placed first and clipped to the bounds afterwards.
    // In the last row the width wraps to -1, so the offset is (-1 - kMax) / 2 = -1073741824; left
    // wraps to 1073741824 and right to -1073741825, and left then collapses onto right.
    const Case cases[] = {
        {b, 20, 10, 1 | 4, R(40, 20, 60, 30)},
        {b, 20, 10, 2 | 8, R(80, 40, 100, 50)},
        {b, 200, 10, 0, R(0, 0, 100, 10)},
        {b, 20, 10, 0, R(0, 0, 20, 10)},
        // Centre wins over right, vertical centre over bottom.
        {b, 20, 10, 1 | 2 | 4 | 8, R(40, 20, 60, 30)},
        // Odd leftovers: (100 - 21) / 2 = 39; (50 - 11) / 2 = 19.
        {b, 21, 11, 1 | 4, R(39, 19, 60, 30)},
        // A box wider than the bounds, centred: (100 - 201) / 2 truncates to -50.
        {b, 201, 10, 1, R(0, 0, 100, 10)},
        {R(10, 10, 110, 60), 20, 10, 1 | 4, R(50, 30, 70, 40)},
        // Negative sizes leave an empty box, collapsed onto its right and bottom
        // edges wherever they lie.
        {b, -20, -10, 0, R(-20, -10, -20, -10)},
        {b, -20, 10, 2, R(100, 0, 100, 10)},
        // Sizes that wrap the 32-bit sums still give a collapsed box.
        {R(kMin, kMin, kMax, kMax), kMax, kMax, 1 | 4, R(-1073741825, -1073741825, -1073741825, -1073741825)},
    };
    for (const auto& c : cases) {
        // The -7 filler makes an edge that was not written show up in the comparison.
        RECT out = R(-7, -7, -7, -7);
        GetTextRectByDirect(&c.bounds, c.w, c.h, c.flags, &out);
        EXPECT_EQ(out, c.expected) << c.w << " x " << c.h << " flags " << c.flags;
    }
    GetTextRectByDirect(&b, 20, 10, 5, nullptr);
    RECT out{};
    GetTextRectByDirect(nullptr, 20, 10, 5, &out);
    EXPECT_EQ(out, R(0, 0, 0, 0));
}

}  // namespace
