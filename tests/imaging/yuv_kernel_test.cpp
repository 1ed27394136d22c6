// The vector engines give RGB888 <-> YUV420 byte for byte what the table loops
// give: their checks against the tables hold, every colour converts alike, and
// frames of awkward shapes and strides come out the same, untouched bytes too.
#include "imaging/yuv_simd.h"

#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using norb::detail::YuvEngine;
using Bytes = std::vector<uint8_t>;

// The same size and seed give the same bytes on every run, so a failing frame can be reproduced.
// Each 64-bit draw is cut into eight bytes, lowest first; for n = 10 the second draw supplies only
// two bytes, and the k test stops it from writing past the end.
Bytes Random(size_t n, uint32_t seed) {
    std::mt19937_64 rng(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t r = rng();
        for (size_t k = 0; k < 8 && i + k < n; ++k) b[i + k] = uint8_t(r >> (8 * k));
    }
    return b;
}

// The name also becomes part of the test's name, where gtest accepts only letters, digits and
// underscores and wants no duplicates. Anything but kTable and kAvx2 comes out as Avx512, so a
// further engine needs a branch of its own.
std::string EngineName(YuvEngine e) {
    return e == YuvEngine::kTable ? "Table" : e == YuvEngine::kAvx2 ? "Avx2" : "Avx512";
}

TEST(YuvKernels, FormulasMatchTheTables) { EXPECT_TRUE(norb::detail::YuvFormulasMatchTables()); }

TEST(YuvKernels, PairTablesHold) { EXPECT_TRUE(norb::detail::YuvPairTablesHold()); }

// The frame tests take the table engine as their reference, so it has to be usable wherever they
// run.
TEST(YuvKernels, TheBestEngineIsUsable) {
    EXPECT_TRUE(norb::detail::YuvEngineUsable(YuvEngine::kTable));
    EXPECT_TRUE(norb::detail::YuvEngineUsable(norb::detail::BestYuvEngine()));
}

// Every TEST_P on this fixture runs once per engine in the list at the end.
class YuvEngines : public testing::TestWithParam<YuvEngine> {
protected:
    // A skip in SetUp keeps gtest from running the test body, so an engine is not started on a
    // processor that cannot execute it.
    void SetUp() override {
        if (!norb::detail::YuvEngineUsable(GetParam()))
            GTEST_SKIP() << EngineName(GetParam()) << " is not usable on this processor";
    }
};

// Width, height, bytes past each row's pixels.
struct Shape {
    int w, h, pad;
};

// Many widths lie on or beside 32, 64 and 128, so rows end exactly at, just before or just after
// such a step. Odd widths and heights leave a last column or row without a partner for its 2 x 2
// block.
const Shape kShapes[] = {
    {1, 1, 0},    {2, 2, 0},   {2, 1, 5},       {1, 2, 0},       {3, 3, 1},       {31, 5, 2},   {32, 2, 0},
    {33, 3, 7},   {63, 4, 0},  {64, 2, 0},      {65, 5, 3},      {127, 3, 1},     {128, 6, 64}, {129, 7, 0},
    {191, 2, 11}, {255, 9, 0}, {1920, 1081, 0}, {1919, 1081, 5}, {1000, 1081, 0},
};

TEST_P(YuvEngines, ForwardFramesEqualTheTables) {
    for (const Shape& s : kShapes) {
        const int stride = s.w * 3 + s.pad;
        const size_t luma = size_t(s.w) * s.h;
        const Bytes src = Random(size_t(stride) * s.h, uint32_t(s.w * 31 + s.h));
        // The two chroma planes take luma / 4 bytes each, rounded down: 3 x 3 needs 9 + 2 * 2 = 13
        // bytes, and 1 x 1 has no chroma at all. The size is exact, with no slack behind the last
        // plane.
        const Bytes before = Random(luma + 2 * (luma / 4), uint32_t(s.h * 7));
        for (int planeFlag = 0; planeFlag < 2; ++planeFlag)
            for (int order = 0; order < 2; ++order) {
                // Both outputs start from the same random bytes, so a byte that only one engine
                // writes shows up as a difference.
                Bytes want = before, got = before;
                norb::detail::Rgb888ToYuv420With(YuvEngine::kTable, s.w, s.h, src.data(), want.data(), planeFlag,
                                                 stride, order);
                // A negative size converts the same frame.
                norb::detail::Rgb888ToYuv420With(GetParam(), order ? -s.w : s.w, planeFlag ? -s.h : s.h, src.data(),
                                                 got.data(), planeFlag, stride, order);
                ASSERT_EQ(got, want) << s.w << "x" << s.h << " pad " << s.pad << " plane " << planeFlag << " order "
                                     << order;
            }
    }
}

TEST_P(YuvEngines, ReverseFramesEqualTheTables) {
    for (const Shape& s : kShapes) {
        const int stride = s.w * 3 + s.pad;
        const size_t luma = size_t(s.w) * s.h;
        const Bytes src = Random(luma + 2 * (luma / 4), uint32_t(s.w * 17 + s.h));
        // This buffer includes the padding after each row, so the comparison also catches an
        // engine that stores beyond a row's last pixel.
        const Bytes before = Random(size_t(stride) * s.h, uint32_t(s.h * 5));
        for (int planeFlag = 0; planeFlag < 2; ++planeFlag)
            for (int order = 0; order < 2; ++order) {
                Bytes want = before, got = before;
                norb::detail::Yuv420ToRgb888With(YuvEngine::kTable, s.w, s.h, src.data(), planeFlag, want.data(),
                                                 stride, order);
                norb::detail::Yuv420ToRgb888With(GetParam(), s.w, s.h, src.data(), planeFlag, got.data(), stride,
                                                 order);
                ASSERT_EQ(got, want) << s.w << "x" << s.h << " pad " << s.pad << " plane " << planeFlag << " order "
                                     << order;
            }
    }
}

// A negative stride walks the RGB rows upwards from the last one.
TEST_P(YuvEngines, UpwardStridesEqualTheTables) {
    for (const Shape& s : {Shape{65, 5, 3}, Shape{129, 7, 0}, Shape{1919, 9, 5}}) {
        const int rowBytes = s.w * 3 + s.pad;
        // The pointer handed over must be the start of the last row, because the negative stride
        // steps back from there. For 65 x 5 with pad 3 a row has 198 bytes and lastRow is 792;
        // four steps of -198 reach offset 0.
        const size_t luma = size_t(s.w) * s.h, lastRow = size_t(rowBytes) * (s.h - 1);
        const Bytes rgb = Random(size_t(rowBytes) * s.h, uint32_t(s.w + s.h));
        const Bytes yuv = Random(luma + 2 * (luma / 4), uint32_t(s.w * s.h));
        Bytes want = yuv, got = yuv;
        norb::detail::Rgb888ToYuv420With(YuvEngine::kTable, s.w, s.h, rgb.data() + lastRow, want.data(), 0, -rowBytes,
                                         1);
        norb::detail::Rgb888ToYuv420With(GetParam(), s.w, s.h, rgb.data() + lastRow, got.data(), 0, -rowBytes, 1);
        ASSERT_EQ(got, want) << "forward " << s.w << "x" << s.h;
        // The way back uses the other plane flag and the other order than the way forward, so the
        // two calls cover both values of each.
        Bytes wantRgb = rgb, gotRgb = rgb;
        norb::detail::Yuv420ToRgb888With(YuvEngine::kTable, s.w, s.h, yuv.data(), 1, wantRgb.data() + lastRow,
                                         -rowBytes, 0);
        norb::detail::Yuv420ToRgb888With(GetParam(), s.w, s.h, yuv.data(), 1, gotRgb.data() + lastRow, -rowBytes, 0);
        ASSERT_EQ(gotRgb, wantRgb) << "back " << s.w << "x" << s.h;
    }
}

// Each of the 2^24 colours fills one 2 x 2 block, so its block's chroma is the
// colour's own U and V: every pixel value the kernel can meet is checked
// against RGBToYUV, 2^20 colours per frame.
TEST_P(YuvEngines, EveryColourMatchesRgbToYuv) {
    // 1024 x 1024 blocks hold 2^20 colours, and the 16 bands supply the upper four bits, which
    // makes 2^24. Both buffers are reused, since each band overwrites them completely.
    constexpr int kBlocksWide = 1024, kBlocksHigh = 1024;
    constexpr int w = 2 * kBlocksWide, h = 2 * kBlocksHigh, stride = 3 * w;
    Bytes src(size_t(stride) * h), out(size_t(w) * h * 3 / 2);
    for (int band = 0; band < 16; ++band) {
        for (int by = 0; by < kBlocksHigh; ++by)
            for (int bx = 0; bx < kBlocksWide; ++bx) {
                // The three counters occupy separate bits, so no colour repeats. Band 1, by 2, bx
                // 3 gives 0x100803, which is red 3, green 8, blue 16.
                const uint32_t colour = (uint32_t(band) << 20) | (uint32_t(by) << 10) | uint32_t(bx);
                for (int k = 0; k < 4; ++k) {
                    // k / 2 picks the row and k % 2 the column inside the block, so k = 3 is its
                    // lower right pixel.
                    uint8_t* p = &src[size_t(2 * by + k / 2) * stride + size_t(2 * bx + k % 2) * 3];
                    p[0] = uint8_t(colour);        // red (order 0)
                    p[1] = uint8_t(colour >> 8);   // green
                    p[2] = uint8_t(colour >> 16);  // blue
                }
            }
        norb::detail::Rgb888ToYuv420With(GetParam(), w, h, src.data(), out.data(), 0, stride, 0);
        // With plane flag 0 the U plane follows the luma directly and V follows U, each a quarter
        // of the luma's size.
        const uint8_t* u = out.data() + size_t(w) * h;
        const uint8_t* v = u + size_t(w) * h / 4;
        for (int by = 0; by < kBlocksHigh; ++by)
            for (int bx = 0; bx < kBlocksWide; ++bx) {
                // All four pixels of a block are equal, so the upper left one stands for the
                // block.
                const uint8_t* p = &src[size_t(2 * by) * stride + size_t(2 * bx) * 3];
                uint8_t Y, U, V;
                RGBToYUV(p[0], p[1], p[2], &Y, &U, &V);
                const size_t ci = size_t(by) * kBlocksWide + bx;
                bool same = u[ci] == U && v[ci] == V;
                for (int k = 0; k < 4; ++k) same = same && out[size_t(2 * by + k / 2) * w + 2 * bx + k % 2] == Y;
                // FAIL leaves the test at the first wrong colour, which avoids up to a million
                // messages per band.
                if (!same)
                    FAIL() << "colour " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << ": U " << int(u[ci])
                           << " V " << int(v[ci]) << " instead of " << int(Y) << "," << int(U) << "," << int(V);
            }
    }
}

// The table engine is in the list too: the frame tests then compare it with itself, but the colour
// test checks it against RGBToYUV.
INSTANTIATE_TEST_SUITE_P(All, YuvEngines, testing::Values(YuvEngine::kTable, YuvEngine::kAvx2, YuvEngine::kAvx512),
                         [](const testing::TestParamInfo<YuvEngine>& info) { return EngineName(info.param); });

}  // namespace
