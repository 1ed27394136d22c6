// Frame converters: every pixel against RGBToYUV / YUVToRGB and the layouts.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// mt19937 yields the same sequence for a seed on every platform, so a failing case can be repeated
// exactly.
Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

enum class Fmt { k888, k565, k555 };
int BytesOf(Fmt f) { return f == Fmt::k888 ? 3 : 2; }

// The layouts as described: 16-bit fields unpacked with zero low bits.
void ReadRgb(Fmt f, const uint8_t* p, bool redHigh, int& r, int& g, int& b) {
    if (f == Fmt::k888) {
        r = redHigh ? p[2] : p[0];
        g = p[1];
        b = redHigh ? p[0] : p[2];
        return;
    }
    // The 16-bit pixel is stored low byte first and put together bytewise, so p may be unaligned.
    const unsigned v = p[0] | p[1] << 8;
    // Each field moves to the top of a byte and its low bits stay zero: in 565 the word 0xF800
    // gives 0xF8, not 0xFF. In 555 the fields above the lowest sit one bit lower, hence the shifts
    // of 7 and 2.
    const int top = f == Fmt::k565 ? (v >> 8) & 0xF8 : (v >> 7) & 0xF8;
    g = f == Fmt::k565 ? (v >> 3) & 0xFC : (v >> 2) & 0xF8;
    const int bottom = (v << 3) & 0xF8;
    r = redHigh ? top : bottom;
    b = redHigh ? bottom : top;
}

// The inverse of ReadRgb. Low bits are cut off without rounding, so 0xFF and 0xF8 give the same
// five-bit field.
void WriteRgb(Fmt f, uint8_t* p, bool redHigh, int r, int g, int b) {
    if (f == Fmt::k888) {
        p[0] = uint8_t(redHigh ? b : r);
        p[1] = uint8_t(g);
        p[2] = uint8_t(redHigh ? r : b);
        return;
    }
    const int top = redHigh ? r : b, bottom = redHigh ? b : r;
    const unsigned v = f == Fmt::k565 ? ((top >> 3) << 11) | ((g >> 2) << 5) | (bottom >> 3)
                                      : ((top >> 3) << 10) | ((g >> 3) << 5) | (bottom >> 3);
    // In the 555 form bit 15 is left at 0.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

enum class Sub { k420, k422, k444 };

// Describes a planar frame: the luma plane first, then two chroma planes of equal size whose order
// the plane flag selects. The expected-value functions take every offset from here, so sizes and
// indexes must agree with each other.
struct Layout {
    int w, h;
    Sub sub;
    size_t Luma() const { return size_t(w) * h; }
    // Derived from the whole pixel count, not from halved sides. For 5 x 3 in 4:2:0 this is 15 / 4
    // = 3, while Index uses only 2 entries, and the last byte of each plane stays unwritten. The
    // second plane's offset depends on this larger number.
    size_t ChromaSize() const { return sub == Sub::k420 ? Luma() / 4 : sub == Sub::k422 ? Luma() / 2 : Luma(); }
    size_t Total() const { return Luma() + 2 * ChromaSize(); }
    // Chroma index of pixel (x, y), or -1 when the pixel is not converted.
    long Index(int x, int y) const {
        if (sub == Sub::k444) return long(y) * w + x;
        // A last odd column has no partner to share chroma with, so it is skipped; for w = 5 only
        // x = 0 to 3 count.
        if (x >= w / 2 * 2) return -1;
        if (sub == Sub::k422) return long(y) * (w / 2) + x / 2;
        // Only 4:2:0 pairs rows as well, so only there is a last odd row skipped.
        if (y >= h / 2 * 2) return -1;
        return long(y / 2) * (w / 2) + x / 2;
    }
    // Flag 0 puts U first and flag 1 puts V first; VOffset is the mirror image.
    size_t UOffset(int planeFlag) const { return Luma() + (planeFlag ? ChromaSize() : 0); }
    size_t VOffset(int planeFlag) const { return Luma() + (planeFlag ? 0 : ChromaSize()); }
};

using FromRgbFn = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t);
using ToRgbFn = void (*)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t, int32_t);

// Expected planar output: Y per converted pixel, chroma the truncated mean of
// the clamped per-pixel values of its group.
Bytes ExpectFromRgb(Fmt f, const Layout& L, const Bytes& src, int stride, int planeFlag, bool redHigh, Bytes out) {
    // Sums and counts are kept per chroma sample. out arrives by value, filled with the bytes the
    // destination held before the call, so whatever is skipped here keeps its old content and the
    // comparison also proves that the converter left it alone.
    std::vector<int> usum(L.ChromaSize()), vsum(L.ChromaSize()), n(L.ChromaSize());
    for (int y = 0; y < L.h; ++y)
        for (int x = 0; x < L.w; ++x) {
            const long ci = L.Index(x, y);
            if (ci < 0) continue;
            int r, g, b;
            ReadRgb(f, &src[size_t(y) * stride + size_t(x) * BytesOf(f)], redHigh, r, g, b);
            uint8_t Y, U, V;
            RGBToYUV(uint8_t(r), uint8_t(g), uint8_t(b), &Y, &U, &V);
            out[size_t(y) * L.w + x] = Y;
            usum[ci] += U;
            vsum[ci] += V;
            ++n[ci];
        }
    // The shift divides by the group size: 4, 2 or 1 pixels. It is exact about the count because
    // Index drops incomplete groups, so each used sample has a full one.
    const int shift = L.sub == Sub::k420 ? 2 : L.sub == Sub::k422 ? 1 : 0;
    for (size_t i = 0; i < L.ChromaSize(); ++i) {
        // Samples beyond the last full group, as with odd sizes, got no pixels and keep their old
        // bytes.
        if (!n[i]) continue;
        out[L.UOffset(planeFlag) + i] = uint8_t(usum[i] >> shift);
        out[L.VOffset(planeFlag) + i] = uint8_t(vsum[i] >> shift);
    }
    return out;
}

// The counterpart of ExpectFromRgb. Each pixel of a group uses the same chroma sample without
// interpolation. Row padding and skipped pixels keep the bytes passed in as out.
Bytes ExpectToRgb(Fmt f, const Layout& L, const Bytes& src, int planeFlag, int stride, bool redHigh, Bytes out) {
    for (int y = 0; y < L.h; ++y)
        for (int x = 0; x < L.w; ++x) {
            const long ci = L.Index(x, y);
            if (ci < 0) continue;
            uint8_t r, g, b;
            YUVToRGB(src[size_t(y) * L.w + x], src[L.UOffset(planeFlag) + ci], src[L.VOffset(planeFlag) + ci], &r, &g,
                     &b);
            WriteRgb(f, &out[size_t(y) * stride + size_t(x) * BytesOf(f)], redHigh, r, g, b);
        }
    return out;
}

struct FromCase {
    const char* name;
    FromRgbFn fn;
    Fmt fmt;
    Sub sub;
};

const FromCase kFromCases[] = {
    {"RGB888ToYUV420", RGB888ToYUV420, Fmt::k888, Sub::k420}, {"RGB555ToYUV420", RGB555ToYUV420, Fmt::k555, Sub::k420},
    {"RGB565ToYUV420", RGB565ToYUV420, Fmt::k565, Sub::k420}, {"RGB888ToYUV422", RGB888ToYUV422, Fmt::k888, Sub::k422},
    {"RGB555ToYUV422", RGB555ToYUV422, Fmt::k555, Sub::k422}, {"RGB565ToYUV422", RGB565ToYUV422, Fmt::k565, Sub::k422},
    {"RGB888ToYUV444", RGB888ToYUV444, Fmt::k888, Sub::k444}, {"RGB555ToYUV444", RGB555ToYUV444, Fmt::k555, Sub::k444},
    {"RGB565ToYUV444", RGB565ToYUV444, Fmt::k565, Sub::k444},
};

TEST(RgbToYuv, EveryConverterSizeAndFlag) {
    // Odd sizes exercise the skipped column and row. At 1 x 1 the subsampled formats convert
    // nothing at all, while 4:4:4 converts its one pixel.
    const int sizes[][2] = {{6, 4}, {5, 3}, {16, 10}, {1, 1}, {53, 7}};
    for (const FromCase& c : kFromCases)
        for (const auto& sz : sizes)
            for (int planeFlag = 0; planeFlag < 2; ++planeFlag)
                for (int order = 0; order < 2; ++order) {
                    const Layout L{sz[0], sz[1], c.sub};
                    // Three extra bytes make a converter that ignores the stride drift from the
                    // second row on. For the 16-bit formats the stride becomes odd, so every other
                    // row starts at an odd offset.
                    const int stride = sz[0] * BytesOf(c.fmt) + 3;
                    const Bytes src = Random(size_t(stride) * sz[1], uint32_t(sz[0] * 7 + order));
                    // Random old content makes any byte written by mistake visible, which a zeroed
                    // buffer could hide.
                    const Bytes before = Random(L.Total(), 99);
                    Bytes dst = before;
                    // A negative height converts the same picture, not flipped.
                    c.fn(sz[0], planeFlag ? -sz[1] : sz[1], src.data(), dst.data(), planeFlag, stride, order);
                    ASSERT_EQ(dst, ExpectFromRgb(c.fmt, L, src, stride, planeFlag, order != 0, before))
                        << c.name << " " << sz[0] << "x" << sz[1] << " plane " << planeFlag << " order " << order;
                }
}

TEST(RgbToYuv, KnownBlock) {
    // red, green / blue, white
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // Four luma bytes plus one sample for each chroma plane.
    uint8_t out[6];
    RGB888ToYUV420(2, 2, rgb, out, 0, 6, 0);
    // The U values 90, 54, 240 and 128 add up to 512, and so do the V values 240, 34, 110 and 128,
    // so both means are 128.
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{82, 145, 41, 236, 128, 128}));
    RGB888ToYUV420(2, 2, rgb, out, 0, 6, 1);
    // With the other byte order the first pixel is read as blue and the third as red, so their
    // luma values change places.
    EXPECT_EQ(out[0], 41);
    EXPECT_EQ(out[2], 82);
    RGB888ToYUV420(2, 2, nullptr, out, 0, 6, 0);  // null source: nothing
    // Still 41 from the call before, so the null source wrote nothing.
    EXPECT_EQ(out[0], 41);
}

struct ToCase {
    const char* name;
    ToRgbFn fn;
    Fmt fmt;
    Sub sub;
};

const ToCase kToCases[] = {
    {"YUV420ToRGB888", YUV420ToRGB888, Fmt::k888, Sub::k420}, {"YUV420ToRGB555", YUV420ToRGB555, Fmt::k555, Sub::k420},
    {"YUV420ToRGB565", YUV420ToRGB565, Fmt::k565, Sub::k420}, {"YUV422ToRGB888", YUV422ToRGB888, Fmt::k888, Sub::k422},
    {"YUV422ToRGB555", YUV422ToRGB555, Fmt::k555, Sub::k422}, {"YUV422ToRGB565", YUV422ToRGB565, Fmt::k565, Sub::k422},
    {"YUV444ToRGB888", YUV444ToRGB888, Fmt::k888, Sub::k444}, {"YUV444ToRGB565", YUV444ToRGB565, Fmt::k565, Sub::k444},
};

// Runs the opposite direction with the same scheme: random planar input, padded rows, and a
// destination full of random bytes that must survive wherever no pixel is converted.
TEST(YuvToRgb, EveryConverterSizeAndFlag) {
    const int sizes[][2] = {{6, 4}, {5, 3}, {16, 10}, {53, 7}};
    for (const ToCase& c : kToCases)
        for (const auto& sz : sizes)
            for (int planeFlag = 0; planeFlag < 2; ++planeFlag)
                for (int order = 0; order < 2; ++order) {
                    const Layout L{sz[0], sz[1], c.sub};
                    const int stride = sz[0] * BytesOf(c.fmt) + 5;
                    const Bytes src = Random(L.Total(), uint32_t(sz[1] * 13 + planeFlag));
                    const Bytes before = Random(size_t(stride) * sz[1], 7);
                    Bytes dst = before;
                    // The width is passed negative in every case, yet the expected picture is
                    // built from the positive one: the sign must neither mirror the picture nor
                    // stop the conversion.
                    c.fn(-sz[0], sz[1], src.data(), planeFlag, dst.data(), stride, order);
                    ASSERT_EQ(dst, ExpectToRgb(c.fmt, L, src, planeFlag, stride, order != 0, before))
                        << c.name << " " << sz[0] << "x" << sz[1] << " plane " << planeFlag << " order " << order;
                }
}

TEST(YuvToRgb, Rgb888From420NeedsTwoRows) {
    // 4 x 1 has no full pair of rows, so no pixel has a chroma sample and the destination must
    // keep its ones.
    const Bytes src(8, 200);
    Bytes dst(12, 1);
    YUV420ToRGB888(4, 1, src.data(), 0, dst.data(), 12, 0);
    EXPECT_EQ(dst, Bytes(12, 1));
}

// Packed YUYV / YVYU rows into RGB888 or ARGB32.
TEST(PackedToRgb, BothByteOrdersAndOutputs) {
    // Five pixels hold two full groups, so the fifth column is not converted. The source rows are
    // packed at groups * 4 = 8 bytes, not at w * 2 = 10.
    const int w = 5, h = 3, groups = w / 2;
    const Bytes src = Random(size_t(groups) * 4 * h, 5);
    // The alpha plane has a stride of its own, 8 bytes for 5 pixels, so it cannot be walked with
    // the width.
    const Bytes alpha = Random(size_t(8) * h, 6);
    for (int yvyu = 0; yvyu < 2; ++yvyu) {
        // Luma sits at bytes 0 and 2 of a group in both layouts; only the two chroma bytes at 1
        // and 3 trade places.
        const int ui = yvyu ? 3 : 1, vi = yvyu ? 1 : 3;
        for (int order = 0; order < 2; ++order) {
            const int stride = w * 3 + 2;
            const Bytes before = Random(size_t(stride) * h, 8);
            Bytes dst = before, want = before;
            (yvyu ? YVY2ToRGB888 : YUY2ToRGB888)(w, h, src.data(), dst.data(), stride, order);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < groups * 2; ++x) {
                    // Finds the four-byte group that pixel x shares with its neighbour; (x % 2) *
                    // 2 then picks that pixel's own luma byte.
                    const uint8_t* g = &src[size_t(y) * groups * 4 + (x / 2) * 4];
                    uint8_t r, gg, b;
                    YUVToRGB(g[(x % 2) * 2], g[ui], g[vi], &r, &gg, &b);
                    WriteRgb(Fmt::k888, &want[size_t(y) * stride + x * 3], order != 0, r, gg, b);
                }
            EXPECT_EQ(dst, want) << "yvyu " << yvyu << " order " << order;
        }
        // The expected picture does not depend on this flag, so both values must give the same
        // output.
        for (int flag = 0; flag < 2; ++flag) {
            const int stride = w * 4 + 4;
            const Bytes before = Random(size_t(stride) * h, 9);
            Bytes dst = before, want = before;
            (yvyu ? YVY2ToARGB32 : YUY2ToARGB32)(w, h, src.data(), dst.data(), stride, flag, alpha.data(), 8);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < groups * 2; ++x) {
                    const uint8_t* g = &src[size_t(y) * groups * 4 + (x / 2) * 4];
                    uint8_t* p = &want[size_t(y) * stride + x * 4];
                    // The output addresses run backwards, so a pixel lies in memory as B, G, R, A.
                    YUVToRGB(g[(x % 2) * 2], g[ui], g[vi], &p[2], &p[1], &p[0]);
                    p[3] = alpha[size_t(y) * 8 + x];
                }
            EXPECT_EQ(dst, want) << "argb yvyu " << yvyu << " flag " << flag;
        }
    }
    Bytes dst(64, 3);
    // Source and destination are valid here, so the missing alpha plane alone must stop the call.
    YUY2ToARGB32(2, 1, src.data(), dst.data(), 8, 0, nullptr, 0);  // no alpha plane: nothing
    EXPECT_EQ(dst, Bytes(64, 3));
}

uint16_t Word(const Bytes& b, size_t i) { return uint16_t(b[2 * i] | b[2 * i + 1] << 8); }

TEST(RgbRepack, FieldRules) {
    Bytes out(4);
    const uint8_t f800[] = {0x00, 0xF8};
    // The arguments after the buffers are source stride, destination stride and swap. The top
    // field holds 31, which becomes 0xF8 in byte 2, or in byte 0 when swap is set.
    RGB565ToRGB888(1, 1, f800, out.data(), 2, 3, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x00, 0x00, 0xF8}));
    RGB565ToRGB888(1, 1, f800, out.data(), 2, 3, 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0xF8, 0x00, 0x00}));
    const uint8_t rgb[] = {0x00, 0x00, 0xF8};
    RGB888ToRGB565(1, 1, rgb, out.data(), 3, 2, 0);
    EXPECT_EQ(Word(out, 0), 0xF800);
    const uint8_t x7fff[] = {0xFF, 0x7F}, xffff[] = {0xFF, 0xFF};
    RGB555ToRGB565(1, 1, x7fff, out.data(), 2, 2, 0);
    // Green widens from five to six bits with a zero low bit: 31 becomes 62, so the word is 0xFFDF
    // and not 0xFFFF.
    EXPECT_EQ(Word(out, 0), 0xFFDF);
    RGB565ToRGB555(1, 1, xffff, out.data(), 2, 2, 0);
    // Going back, the six-bit green 63 loses its low bit and becomes 31.
    EXPECT_EQ(Word(out, 0), 0x7FFF);
    const uint8_t red565[] = {0x00, 0xF8}, red555[] = {0x00, 0x7C};
    RGB565ToRGB555(1, 1, red565, out.data(), 2, 2, 1);  // swapped: red moves to the bottom field
    EXPECT_EQ(Word(out, 0), 0x001F);
    RGB555ToRGB565(1, 1, red555, out.data(), 2, 2, 1);
    EXPECT_EQ(Word(out, 0), 0x001F);
    RGB565ToRGB555(0, 1, xffff, out.data(), 2, 2, 0);  // non-positive size: nothing
    EXPECT_EQ(Word(out, 0), 0x001F);
}

TEST(RgbRepack, WholeFramesWithStrides) {
    const int w = 7, h = 3;
    // Source and destination rows have different padding, so mixing up the two strides cannot
    // pass.
    const Bytes src16 = Random(size_t(w * 2 + 2) * h, 1), src24 = Random(size_t(w * 3 + 1) * h, 2);
    for (int swap = 0; swap < 2; ++swap) {
        Bytes d888(size_t(w * 3 + 4) * h, 0xAA), d565(size_t(w * 2 + 4) * h, 0xAA), d555 = d565;
        // The expected buffers start as copies with the same 0xAA filling, so the comparison
        // covers the padding too.
        Bytes w888 = d888, w565 = d565, w555 = d555;
        RGB565ToRGB888(w, h, src16.data(), d888.data(), w * 2 + 2, w * 3 + 4, swap);
        RGB888ToRGB565(w, h, src24.data(), d565.data(), w * 3 + 1, w * 2 + 4, swap);
        RGB888ToRGB555(w, h, src24.data(), d555.data(), w * 3 + 1, w * 2 + 4, swap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int r, g, b;
                // Swap 0 means byte 2 is the top field.
                ReadRgb(Fmt::k565, &src16[size_t(y) * (w * 2 + 2) + x * 2], true, r, g, b);
                // Reading uses a fixed field order and swap is applied only when writing; for the
                // 24-bit source below it is the other way round.
                WriteRgb(Fmt::k888, &w888[size_t(y) * (w * 3 + 4) + x * 3], swap == 0, r, g, b);
                ReadRgb(Fmt::k888, &src24[size_t(y) * (w * 3 + 1) + x * 3], swap == 0, r, g, b);
                WriteRgb(Fmt::k565, &w565[size_t(y) * (w * 2 + 4) + x * 2], true, r, g, b);
                WriteRgb(Fmt::k555, &w555[size_t(y) * (w * 2 + 4) + x * 2], true, r, g, b);
            }
        EXPECT_EQ(d888, w888) << swap;
        EXPECT_EQ(d565, w565) << swap;
        EXPECT_EQ(d555, w555) << swap;
        Bytes back(size_t(w * 3) * h);
        // Applying the same swap twice cancels it, so each byte returns to its old place with only
        // its top five bits left, hence the mask 0xF8.
        RGB555ToRGB888(w, h, d555.data(), back.data(), w * 2 + 4, w * 3, swap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                ASSERT_EQ(back[size_t(y) * w * 3 + x], src24[size_t(y) * (w * 3 + 1) + x] & 0xF8);
    }
}

TEST(YuvLayout, PlanarPackedRoundTrips) {
    // The steps build on one another: packed comes from planar, p420 is first filled from packed
    // and then overwritten from planar, and p422 is made from that last p420. Their order must
    // stay as it is.
    const int w = 6, h = 4;
    const Layout l422{w, h, Sub::k422}, l420{w, h, Sub::k420};
    const Bytes planar = Random(l422.Total(), 3);
    Bytes packed(size_t(w) * h * 2), back(l422.Total());
    YUVToYUYV_422(w, h, planar.data(), 1, packed.data());
    // One group is Y0, U, Y1, V. With plane flag 1 the planar source holds V first, so packed[1]
    // comes from the second chroma plane.
    EXPECT_EQ(packed[0], planar[0]);
    EXPECT_EQ(packed[1], planar[l422.UOffset(1)]);
    EXPECT_EQ(packed[2], planar[1]);
    EXPECT_EQ(packed[3], planar[l422.VOffset(1)]);
    YUYVToYUV_422(w, h, packed.data(), back.data(), 1);
    // Both 4:2:2 layouts hold the same samples, so the way there and back must lose nothing.
    EXPECT_EQ(back, planar);

    // 4:2:2 packed to 4:2:0: the upper row's chroma, both rows' luma.
    Bytes p420(l420.Total());
    YUYV422ToYUV420(w, h, packed.data(), p420.data(), 0);
    EXPECT_EQ(Bytes(p420.begin(), p420.begin() + w * h), Bytes(planar.begin(), planar.begin() + w * h));
    for (int i = 0; i < h / 2; ++i)
        for (int j = 0; j < w / 2; ++j) {
            // Chroma row i of the result is row 2 * i of the source; the odd rows are dropped, not
            // averaged.
            EXPECT_EQ(p420[l420.UOffset(0) + i * (w / 2) + j], planar[l422.UOffset(1) + 2 * i * (w / 2) + j]);
            EXPECT_EQ(p420[l420.VOffset(0) + i * (w / 2) + j], planar[l422.VOffset(1) + 2 * i * (w / 2) + j]);
        }

    // Planar 4:2:2 to 4:2:0 averages row pairs; the plane flags are independent.
    YUV422ToYUV420(w, h, planar.data(), 1, p420.data(), 0);
    for (int i = 0; i < h / 2; ++i)
        for (int j = 0; j < w / 2; ++j) {
            // b is the sample directly below a, one chroma row of w / 2 = 3 further on. The mean
            // is truncated, so 10 and 13 give 11.
            const size_t a = 2 * i * (w / 2) + j, b = a + w / 2;
            EXPECT_EQ(p420[l420.UOffset(0) + i * (w / 2) + j],
                      (planar[l422.UOffset(1) + a] + planar[l422.UOffset(1) + b]) >> 1);
            EXPECT_EQ(p420[l420.VOffset(0) + i * (w / 2) + j],
                      (planar[l422.VOffset(1) + a] + planar[l422.VOffset(1) + b]) >> 1);
        }
    Bytes p422(l422.Total());
    // Going up again repeats each chroma row twice: rows 0 and 1 both take source row 0, which is
    // the row / 2 below.
    YUV420ToYUV422(w, h, p420.data(), 0, p422.data(), 1);
    for (int row = 0; row < h; ++row)
        for (int j = 0; j < w / 2; ++j)
            EXPECT_EQ(p422[l422.UOffset(1) + row * (w / 2) + j], p420[l420.UOffset(0) + (row / 2) * (w / 2) + j]);
}

TEST(YuvLayout, SemiPlanarBothFlags) {
    const int w = 8, h = 6;
    const Layout L{w, h, Sub::k420};
    // The luma plane is followed by one plane of interleaved chroma pairs, 48 + 24 = 72 bytes in
    // all.
    const Bytes sp = Random(L.Luma() * 3 / 2, 4);
    for (int flag = 0; flag < 2; ++flag) {
        Bytes planar(L.Total()), back(sp.size());
        YUV420SPToYUV420(w, h, sp.data(), planar.data(), flag);
        // The first byte of a pair goes to the plane that UOffset(flag) names: the first plane for
        // flag 0, the second for flag 1.
        EXPECT_EQ(planar[L.Luma() + (flag ? L.ChromaSize() : 0)], sp[L.Luma()]);
        EXPECT_EQ(planar[L.Luma() + (flag ? 0 : L.ChromaSize())], sp[L.Luma() + 1]);
        YUV420ToYUV420SP(w, h, planar.data(), flag, back.data());
        // Using the same flag both ways must restore every byte, luma and pair order included.
        EXPECT_EQ(back, sp) << flag;
    }
}

}  // namespace
