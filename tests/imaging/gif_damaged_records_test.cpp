// CGifDecoder on hand-written GIF bytes whose records are damaged: no crash, a frame
// count of what could be counted, and nothing drawn from what could not be decoded.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A 1x1 screen with a two-colour global map (black, red), then the given records.
Bytes Gif(const Bytes& records) {
    Bytes data = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 0, 0};
    data.insert(data.end(), records.begin(), records.end());
    return data;
}

// An image descriptor for the whole screen, then LZW data (minimum code size 2).
Bytes Image(const Bytes& lzw) {
    Bytes image = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, static_cast<uint8_t>(lzw.size())};
    image.insert(image.end(), lzw.begin(), lzw.end());
    image.push_back(0);
    return image;
}

// 3-bit codes, first bits first: clear (4), index 1, end (5).
const Bytes kRedPixel = {0x4C, 0x01};
// Clear, then 7, a code the table does not hold yet, then end.
const Bytes kUndefinedCode = {0x7C, 0x01};

uint32_t FirstPixel(CGifDecoder& d) {
    const uint8_t* p = d.GetGifFrameBuffer();
    return p ? static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24) : 0xDEADu;
}

TEST(GifDamagedRecords, AGoodImageDecodes) {
    const Bytes data = Gif([] {
        Bytes r = Image(kRedPixel);
        r.push_back(0x3B);
        return r;
    }());
    CGifDecoder d;
    ASSERT_TRUE(d.LoadFromGifData(data.data(), static_cast<int32_t>(data.size())));
    EXPECT_EQ(d.GetFrameCount(), 1);
    d.DecNextFrame(true);
    EXPECT_EQ(FirstPixel(d), 0xFF0000FFu);
}

TEST(GifDamagedRecords, DamagedRecordsDrawNothing) {
    const struct {
        const char* what;
        Bytes records;
        int32_t frames;
    } cases[] = {
        {"a record of no known type", {0x99, 0x3B}, 0},
        {"an extension cut after its introducer", {0x21}, 0},
        {"a code the LZW table does not hold",
         [] {
             Bytes r = Image(kUndefinedCode);
             r.push_back(0x3B);
             return r;
         }(),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = Gif(c.records);
        CGifDecoder d;
        ASSERT_TRUE(d.LoadFromGifData(data.data(), static_cast<int32_t>(data.size())));
        EXPECT_EQ(d.GetFrameCount(), c.frames);
        for (int step = 0; step < 2; ++step) {
            d.DecNextFrame(true);
            EXPECT_EQ(d.GetCurFrameIndex(), 0);
            EXPECT_EQ(FirstPixel(d), 0u);
        }
    }
}

}  // namespace
