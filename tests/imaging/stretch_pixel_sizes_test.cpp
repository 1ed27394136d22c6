// StretchBufferOnBuffer with 2- and 4-byte pixels: every pixel is copied whole.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

template <class Pixel>
std::vector<Pixel> Doubled(const std::vector<Pixel>& row) {
    std::vector<Pixel> out(row.size() * 2, 0);
    const int32_t n = static_cast<int32_t>(row.size());
    const RECT d = {0, 0, 2 * n, 1}, s = {0, 0, n, 1};
    EXPECT_EQ(StretchBufferOnBuffer(reinterpret_cast<uint8_t*>(out.data()), &d, 2 * n * int32_t(sizeof(Pixel)),
                                    reinterpret_cast<const uint8_t*>(row.data()), &s, n * int32_t(sizeof(Pixel)),
                                    int32_t(sizeof(Pixel))),
              1);
    return out;
}

TEST(StretchPixelSizes, TwoBytePixels) {
    EXPECT_EQ(Doubled<uint16_t>({0x1234, 0xABCD}), (std::vector<uint16_t>{0x1234, 0x1234, 0xABCD, 0xABCD}));
}

TEST(StretchPixelSizes, FourBytePixels) {
    EXPECT_EQ(Doubled<uint32_t>({0x11223344, 0xAABBCCDD}),
              (std::vector<uint32_t>{0x11223344, 0x11223344, 0xAABBCCDD, 0xAABBCCDD}));
}

}  // namespace
