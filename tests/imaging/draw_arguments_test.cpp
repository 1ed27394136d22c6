// The copy and stretch functions on missing buffers, missing rectangles, unusable pixel
// sizes and rectangles that reach outside the buffers: nothing is drawn there.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Draw = std::function<int32_t(uint32_t* dst, const RECT* dr, const uint32_t* src, const RECT* sr, int32_t bpp)>;

// Each function with 4-byte pixels in buffers 2 pixels wide (stride 8).
const struct {
    const char* name;
    // Strides are fixed at 8 bytes inside the calls, so every buffer passed in must be two pixels
    // wide. The two ARGB functions take no pixel size and ignore bpp.
    Draw draw;
} kFunctions[] = {
    {"DrawBufferOnBuffer",
     [](uint32_t* d, const RECT* dr, const uint32_t* s, const RECT* sr, int32_t bpp) {
         return DrawBufferOnBuffer(reinterpret_cast<uint8_t*>(d), dr, 8, reinterpret_cast<const uint8_t*>(s), sr, 8,
                                   bpp);
     }},
    {"StretchBufferOnBuffer",
     [](uint32_t* d, const RECT* dr, const uint32_t* s, const RECT* sr, int32_t bpp) {
         return StretchBufferOnBuffer(reinterpret_cast<uint8_t*>(d), dr, 8, reinterpret_cast<const uint8_t*>(s), sr, 8,
                                      bpp);
     }},
    {"AlphaDrawBufferOnBuffer_ARGB", [](uint32_t* d, const RECT* dr, const uint32_t* s, const RECT* sr,
                                        int32_t) { return AlphaDrawBufferOnBuffer_ARGB(d, dr, 8, s, sr, 8); }},
    {"AlphaStretchBufferOnBuffer_ARGB", [](uint32_t* d, const RECT* dr, const uint32_t* s, const RECT* sr,
                                           int32_t) { return AlphaStretchBufferOnBuffer_ARGB(d, dr, 8, s, sr, 8); }},
};

TEST(DrawArguments, MissingArgumentsDrawNothing) {
    // All pixels are opaque and non-zero, so a single one drawn by mistake would show in the
    // zeroed destination.
    const uint32_t src[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    const RECT r = {0, 0, 2, 2};
    for (const auto& f : kFunctions) {
        SCOPED_TRACE(f.name);
        std::vector<uint32_t> dst(4, 0);
        EXPECT_EQ(f.draw(nullptr, &r, src, &r, 4), 0);
        EXPECT_EQ(f.draw(dst.data(), nullptr, src, &r, 4), 0);
        EXPECT_EQ(f.draw(dst.data(), &r, nullptr, &r, 4), 0);
        EXPECT_EQ(f.draw(dst.data(), &r, src, nullptr, 4), 0);
        EXPECT_EQ(dst, std::vector<uint32_t>(4, 0));
    }
    std::vector<uint32_t> dst(4, 0);
    // Only the first two entries of kFunctions pass the pixel size on, so only they are tried with
    // zero and a negative one. Their place in the table matters here.
    for (int32_t bpp : {0, -4}) {
        EXPECT_EQ(kFunctions[0].draw(dst.data(), &r, src, &r, bpp), 0);
        EXPECT_EQ(kFunctions[1].draw(dst.data(), &r, src, &r, bpp), 0);
    }
    EXPECT_EQ(dst, std::vector<uint32_t>(4, 0));
}

// A stretch whose rectangles start left of and above the buffers, and end past their
// right edge, draws only the pixels that lie inside both.
TEST(DrawArguments, StretchesSkipPixelsOutsideTheBuffers) {
    // Opaque pixels come out of blending unchanged, so the copying and the blending stretch can
    // share one expected result. The low byte numbers each pixel.
    const uint32_t src[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    const struct {
        const char* what;
        RECT dst, src;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"destination left of and above the buffer", {-1, -1, 1, 1}, {0, 0, 2, 2}, {0xFF000004, 0, 0, 0}},
        {"destination past the right edge", {1, 0, 3, 1}, {0, 0, 2, 1}, {0, 0xFF000001, 0, 0}},
        {"source left of and above the buffer", {0, 0, 2, 2}, {-1, -1, 1, 1}, {0, 0, 0, 0xFF000001}},
        {"source past the right edge", {0, 0, 2, 1}, {1, 0, 3, 1}, {0xFF000002, 0, 0, 0}},
    };
    // Entries 1 and 3 are the two stretching functions; reordering kFunctions would put others
    // under this test. In the first case only destination (1, 1) of the stretched picture lies in
    // the buffer, as pixel (0, 0), so it receives source pixel 4.
    for (const auto& f : {kFunctions[1], kFunctions[3]}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            std::vector<uint32_t> dst(4, 0);
            // Skipped pixels do not count as a failure: the call returns 1 here, while a null
            // argument gives 0.
            EXPECT_EQ(f.draw(dst.data(), &c.dst, src, &c.src, 4), 1);
            EXPECT_EQ(dst, c.expected);
        }
    }
}

}  // namespace
