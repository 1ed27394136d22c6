// Copying, scaling, blending, filling, pen stamps and thick lines.
#include <norb/core.h>
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

namespace {

using Pixels = std::vector<uint32_t>;
using PointList = std::vector<std::pair<int, int>>;

RECT Rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

PointList Points(CPtrCtrl& list) {
    PointList out;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        // The list items are not addresses but packed coordinates, x in the low 32 bits and y
        // above them: (1, 2) is 0x0000000200000001. Nothing hangs on them that would need freeing.
        const auto v = reinterpret_cast<uintptr_t>(list.GetAt(i));
        // The value is widened to 64 bits before the shift because shifting a 32-bit uintptr_t by
        // 32 would be undefined.
        out.emplace_back(int(uint32_t(v)), int(uint32_t(uint64_t(v) >> 32)));
    }
    return out;
}

// Source positions that scaling one axis of S onto D takes, read off a 1-row copy.
std::vector<uint8_t> Samples(int S, int D) {
    // Each source byte holds its own position, so the copied bytes are the sampled positions. The
    // 0xEE fill exposes any destination byte that was never written, which works as long as S
    // stays below 0xEF.
    std::vector<uint8_t> src(S), dst(D, 0xEE);
    std::iota(src.begin(), src.end(), 0);
    const RECT d = Rect(0, 0, D, 1), s = Rect(0, 0, S, 1);
    StretchBufferOnBuffer(dst.data(), &d, D, src.data(), &s, S, 1);
    return dst;
}

TEST(Stretch, SamplePositionsPerAxis) {
    using V = std::vector<uint8_t>;
    EXPECT_EQ(Samples(2, 4), (V{0, 0, 1, 1}));
    EXPECT_EQ(Samples(2, 3), (V{0, 1, 1}));
    // When enlarging, these results fit i * (S - 1) / (D - 1) rounded to the nearest: for 3 onto 7
    // the positions 0, 0.33, 0.67, 1, 1.33, 1.67, 2 give 0 0 1 1 1 2 2, so both ends are reached.
    EXPECT_EQ(Samples(3, 7), (V{0, 0, 1, 1, 1, 2, 2}));
    EXPECT_EQ(Samples(4, 2), (V{0, 1}));
    // When shrinking, they fit i * (S - 1) / D rounded down: 0, 5 / 3 = 1 and 10 / 3 = 3. The last
    // source pixel is not sampled.
    EXPECT_EQ(Samples(6, 3), (V{0, 1, 3}));
    EXPECT_EQ(Samples(5, 2), (V{0, 2}));
    EXPECT_EQ(Samples(3, 3), (V{0, 1, 2}));
}

TEST(Stretch, RowsAndWidePixels) {
    // 2 x 2 source of 3-byte pixels onto 3 x 4: rows 0 0 1 1, columns 0 1 1.
    const uint8_t src[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    std::vector<uint8_t> dst(9 * 4, 0);
    const RECT d = Rect(0, 0, 3, 4), s = Rect(0, 0, 2, 2);
    StretchBufferOnBuffer(dst.data(), &d, 9, src, &s, 6, 3);
    const std::vector<uint8_t> row0 = {1, 1, 1, 2, 2, 2, 2, 2, 2}, row1 = {3, 3, 3, 4, 4, 4, 4, 4, 4};
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 9), row0);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 9, dst.begin() + 18), row0);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 18, dst.begin() + 27), row1);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 27, dst.end()), row1);
}

TEST(Blend, FloatAndIntegerRules) {
    struct Case {
        // d and s are the destination and source pixel; plain is the result expected of the draw
        // function, stretched that of the stretch function.
        uint32_t d, s, plain, stretched;
    } cases[] = {
        {0x80102030, 0xFF405060, 0xFF405060, 0xFF405060},  // opaque source wins
        {0x00102030, 0x10405060, 0x10405060, 0x10405060},  // transparent destination takes the source
        {0x80102030, 0x00405060, 0x80102030, 0x80102030},  // transparent source leaves it
        // a = b = 128/255: c = 0.752, weights 0.3325 and 0.6675; integers: A = 192, 16 + 48 * 128 / 192 = 48
        {0x80102030, 0x80405060, 0xBF304050, 0xC0304050},
    };
    for (const Case& c : cases) {
        uint32_t d1 = c.d, d2 = c.d;
        // One pixel onto one pixel leaves nothing to scale, so only the blending rules are
        // compared.
        const RECT r = Rect(0, 0, 1, 1);
        AlphaDrawBufferOnBuffer_ARGB(&d1, &r, 4, &c.s, &r, 4);
        AlphaStretchBufferOnBuffer_ARGB(&d2, &r, 4, &c.s, &r, 4);
        EXPECT_EQ(d1, c.plain) << std::hex << c.d << " " << c.s;
        // The two rules part only in the last case: the float alpha 0.752 * 255 = 191.7 is cut to
        // 0xBF, while the integer rule gives 192, or 0xC0.
        EXPECT_EQ(d2, c.stretched) << std::hex << c.d << " " << c.s;
    }
}

TEST(Copy, TakesTheSmallerSizeAndClipsToTheBuffers) {
    Pixels src(16);
    std::iota(src.begin(), src.end(), 1u);
    Pixels dst(16, 0);
    // The source is 3 x 3 and the destination 2 x 5, so 2 x 3 pixels are copied unscaled. The
    // first comes from (1, 1), which holds 6.
    const RECT s = Rect(1, 1, 4, 4), d = Rect(0, 0, 2, 5);
    DrawBufferOnBuffer(reinterpret_cast<uint8_t*>(dst.data()), &d, 16, reinterpret_cast<uint8_t*>(src.data()), &s, 16,
                       4);
    EXPECT_EQ(dst, (Pixels{6, 7, 0, 0, 10, 11, 0, 0, 14, 15, 0, 0, 0, 0, 0, 0}));
    // Parts left of or above the buffers and past the row width are left out.
    Pixels guard(4 * 4 + 8, 0xAAAAAAAA);
    // The buffer under test is 4 x 4 with one sentinel row before it and one after. A row drawn at
    // y = -1 would land in the first sentinel row.
    uint32_t* inner = guard.data() + 4;
    const RECT big = Rect(-2, -1, 6, 4), from = Rect(0, 0, 8, 10);
    Pixels wide(8 * 10, 7);
    DrawBufferOnBuffer(reinterpret_cast<uint8_t*>(inner), &big, 16, reinterpret_cast<uint8_t*>(wide.data()), &from, 32,
                       4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(guard[i], 0xAAAAAAAAu);
    EXPECT_EQ(inner[0], 7u);
    EXPECT_EQ(inner[3], 7u);
    const RECT fill = Rect(-5, -5, 100, 2);
    DrawColorOnBuffer(0x12345678, inner, &fill, 16);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(guard[i], 0xAAAAAAAAu);
    // The fill ends at y = 2, so index 7, the last pixel of row 1, changes, while index 8, the
    // first of row 2, keeps its 7.
    EXPECT_EQ(inner[7], 0x12345678u);
    EXPECT_EQ(inner[8], 7u);
    // This rectangle lies wholly to the left of the buffer. Nothing is drawn, yet the call returns
    // 1.
    const RECT outside = Rect(-100, 0, -50, 4);
    EXPECT_EQ(StretchBufferOnBuffer(reinterpret_cast<uint8_t*>(inner), &outside, 16,
                                    reinterpret_cast<uint8_t*>(wide.data()), &from, 32, 4),
              1);
    EXPECT_EQ(inner[8], 7u);
}

TEST(Placement, GetRectByMode) {
    struct Case {
        RECT d, s;
        // In the unscaled cases the low hex digit of mode places the picture across and the high
        // digit places it down: 1 centres, 4 moves it to the far edge. Digit 5 holds both bits,
        // and centring wins.
        int stretch, mode;
        // Unscaled, only left and top move. A 40 x 20 source centred in 100 x 50 starts at (30,
        // 15), while a source larger than the destination has its own left and top moved instead:
        // (30 - 10) / 2 = 10. Scaled with mode 0x01, 200 x 100 keeps its shape in 100 x 100 and
        // fills rows 25 to 75; with 0x44 the whole destination is filled.
        RECT wantD, wantS;
    } cases[] = {
        {Rect(0, 0, 100, 50), Rect(0, 0, 40, 20), 0, 0x11, Rect(30, 15, 100, 50), Rect(0, 0, 40, 20)},
        {Rect(0, 0, 100, 50), Rect(0, 0, 40, 20), 0, 0x44, Rect(60, 30, 100, 50), Rect(0, 0, 40, 20)},
        {Rect(0, 0, 100, 50), Rect(0, 0, 40, 20), 1, 0x11, Rect(0, 0, 100, 50), Rect(0, 0, 40, 20)},
        {Rect(0, 0, 100, 100), Rect(0, 0, 200, 100), 1, 0x01, Rect(0, 25, 100, 75), Rect(0, 0, 200, 100)},
        {Rect(0, 0, 10, 10), Rect(0, 0, 30, 20), 0, 0x05, Rect(0, 0, 10, 10), Rect(10, 0, 30, 20)},
        {Rect(0, 0, 10, 10), Rect(0, 0, 30, 20), 0, 0x40, Rect(0, 0, 10, 10), Rect(0, 10, 30, 20)},
        {Rect(0, 0, 10, 10), Rect(0, 0, 30, 20), 1, 0x44, Rect(0, 0, 10, 10), Rect(0, 0, 30, 20)},
    };
    for (const Case& c : cases) {
        // GetRectByMode rewrites both rectangles in place, so it works on copies of the constant
        // cases.
        RECT d = c.d, s = c.s;
        GetRectByMode(&d, &s, c.stretch, c.mode);
        EXPECT_EQ(std::make_tuple(d.left, d.top, d.right, d.bottom),
                  std::make_tuple(c.wantD.left, c.wantD.top, c.wantD.right, c.wantD.bottom))
            << c.mode << " " << c.stretch;
        EXPECT_EQ(std::make_tuple(s.left, s.top, s.right, s.bottom),
                  std::make_tuple(c.wantS.left, c.wantS.top, c.wantS.right, c.wantS.bottom));
    }
}

TEST(Placement, DrawBufferCentresAndScales) {
    Pixels src = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};  // 2 x 2
    Pixels dst(16, 0);
    const RECT d = Rect(0, 0, 4, 4), s = Rect(0, 0, 2, 2);
    auto* d8 = reinterpret_cast<uint8_t*>(dst.data());
    auto* s8 = reinterpret_cast<uint8_t*>(src.data());
    DrawBuffer(d8, &d, 16, s8, &s, 8, 4, 0, 0, 0x11);  // centred, not scaled
    EXPECT_EQ(dst, (Pixels{0, 0, 0, 0, 0, 0xFF000001, 0xFF000002, 0, 0, 0xFF000003, 0xFF000004, 0, 0, 0, 0, 0}));
    DrawBuffer(d8, &d, 16, s8, &s, 8, 4, 1, 1, 0);  // scaled over the whole destination, blended
    EXPECT_EQ(dst[0], 0xFF000001u);
    EXPECT_EQ(dst[15], 0xFF000004u);
    // Pixel 6 is row 1, column 2. Two onto four samples 0 0 1 1 on both axes, so it comes from
    // source row 0, column 1. The source is opaque, so blending leaves no trace of the first draw.
    EXPECT_EQ(dst[6], 0xFF000002u);
    EXPECT_EQ(dst[10], 0xFF000004u);
}

TEST(Mask, SetAlphaBufferColor) {
    const uint8_t mask[] = {255, 0, 128, 64};
    Pixels dst(4, 0);
    const RECT d = Rect(0, 0, 2, 2), m = Rect(0, 0, 2, 2);
    SetAlphaBufferColor_ARGB(0x80FF0000, dst.data(), &d, 8, mask, &m, 2);
    // Alpha is the colour's alpha times the mask, shifted right by 8: 128 * 255 >> 8 = 127, and
    // 128 * 128 >> 8 = 64. A mask of 0 still writes the colour, with alpha 0.
    EXPECT_EQ(dst, (Pixels{0x7FFF0000, 0x00FF0000, 0x40FF0000, 0x20FF0000}));
}

TEST(Pen, StampsInsideBufferAndPen) {
    Pixels pen(9, 0xFF00FF00);
    pen[4] = 0x80FF0000;
    Pixels buf(5 * 5, 0);
    buf[12] = 0xFF0000FF;  // centre is opaque blue, the rest empty
    // The middle of the 3 x 3 pen falls on (2, 2), so pen[4] meets buf[12] and pen[0] meets
    // buf[6].
    DrawPointByPen(buf.data(), 5, 5, 2, 2, pen.data(), 0xFF, 3, 3, 1, 1, 1, 1);
    EXPECT_EQ(buf[6], 0xFF00FF00u);  // empty pixel takes the pen pixel
    // l = 0x80 * 255 >> 8 = 127; A = 255 + 127 - 127 = 255; blue 255 + 127 * -255 / 255 = 128, red 127.
    EXPECT_EQ(buf[12], 0xFF7F0080u);
    EXPECT_EQ(buf[0], 0u);
    // Pen at the corner: only the inside part is stamped; a drawn size larger
    // than the pen reaches no further than the pen image.
    Pixels small(4, 0);
    DrawPointByPen(small.data(), 2, 2, 0, 0, pen.data(), 0xFF, 3, 9, 0, 0, 0, 0);
    EXPECT_EQ(small, (Pixels{0x80FF0000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}));
}

TEST(Line, PenWidthOneListsEveryPixel) {
    uint8_t buf[4 * 2] = {};
    const uint8_t pen[] = {9};
    CPtrListCtrl list;
    DrawLineOnBuffer(buf, POINT{0, 0}, POINT{3, 1}, 4, 2, 4, 1, 1, pen, &list);
    // The row follows x / 3 rounded to the nearest: 0, 0.33, 0.67 and 1 give 0, 0, 1, 1.
    EXPECT_EQ(Points(list), (PointList{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    const uint8_t want[] = {9, 9, 0, 0, 0, 0, 9, 9};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(want, want + 8));
}

TEST(Line, SteepAndBackwardsAndClamped) {
    uint8_t buf[3 * 4] = {};
    const uint8_t pen[] = {5};
    CPtrArrayCtrl list;
    // End point outside: clamped to (0, 3).
    DrawLineOnBuffer(buf, POINT{2, 0}, POINT{-7, 30}, 3, 4, 3, 1, 1, pen, &list);
    // Each coordinate of the end point is clamped by itself, which changes the slope. The line
    // runs down the rows with x = 2 - 2 * y / 3, giving 2, 1.33, 0.67 and 0.
    EXPECT_EQ(Points(list), (PointList{{2, 0}, {1, 1}, {1, 2}, {0, 3}}));
    EXPECT_EQ(buf[2], 5);
    EXPECT_EQ(buf[9], 5);
}

TEST(Line, ThickPenPaintsLeadingEdges) {
    // 2-pixel pen of 4-byte pixels moved right by two.
    uint32_t buf[5 * 3] = {};
    const uint32_t pen[] = {0x11, 0x22};
    CPtrListCtrl list;
    DrawLineOnBuffer(reinterpret_cast<uint8_t*>(buf), POINT{0, 0}, POINT{2, 0}, 5, 3, 20, 4, 2,
                     reinterpret_cast<const uint8_t*>(pen), &list);
    // The two pen pixels serve both rows of the 2 x 2 start stamp. Each step right then paints
    // only the newly covered column, and with pen[0], so columns 2 and 3 are 0x11.
    const uint32_t want[15] = {0x11, 0x22, 0x11, 0x11, 0, 0x11, 0x22, 0x11, 0x11, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint32_t>(buf, buf + 15), std::vector<uint32_t>(want, want + 15));
    // The start adds one entry; each step adds two, one for each row of the painted column.
    EXPECT_EQ(Points(list), (PointList{{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
    // A pen larger than the buffer draws nothing.
    uint8_t tiny[1] = {};
    EXPECT_EQ(DrawLineOnBuffer(tiny, POINT{0, 0}, POINT{0, 0}, 1, 1, 1, 1, 2, tiny, nullptr), 0);
}

TEST(CommonColors, Table) {
    EXPECT_EQ(gCommonColorTable[0][0], 0x00F0FAFFu);
    // Two entries with a single full byte, here the lowest and below the third, pin down the
    // channel order.
    EXPECT_EQ(gCommonColorTable[3][9], 0x000000FFu);
    EXPECT_EQ(gCommonColorTable[4][9], 0x00FF0000u);
    EXPECT_EQ(gCommonColorTable[2][4], 0x0040913Du);
}

}  // namespace
