// The YUV layout converters with V as the first chroma plane (flag non-zero), and on
// missing buffers or sizes, where they write nothing.
#include <norb/imaging.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(YuvPlaneOrder, PlanarAndPackedFourTwoTwoWithVFirst) {
    const Bytes planar = {10, 11, 30, 20};  // Y Y, then V, then U
    Bytes packed(4, 0);
    YUVToYUYV_422(2, 1, planar.data(), 1, packed.data());
    EXPECT_EQ(packed, (Bytes{10, 20, 11, 30}));
    Bytes back(4, 0);
    YUYVToYUV_422(2, 1, packed.data(), back.data(), 1);
    EXPECT_EQ(back, planar);
}

TEST(YuvPlaneOrder, PackedFourTwoTwoToFourTwoZeroWithVFirst) {
    const Bytes packed = {10, 20, 11, 30, 12, 20, 13, 30};
    Bytes planar(6, 0);
    YUYV422ToYUV420(2, 2, packed.data(), planar.data(), 1);
    EXPECT_EQ(planar, (Bytes{10, 11, 12, 13, 30, 20}));
}

TEST(YuvPlaneOrder, PlanarFourTwoTwoAndFourTwoZeroSwapThePlanes) {
    const Bytes vFirst422 = {1, 2, 3, 4, 30, 30, 20, 20};
    Bytes uFirst420(6, 0);
    YUV422ToYUV420(2, 2, vFirst422.data(), 1, uFirst420.data(), 0);
    EXPECT_EQ(uFirst420, (Bytes{1, 2, 3, 4, 20, 30}));
    Bytes back(8, 0);
    YUV420ToYUV422(2, 2, uFirst420.data(), 0, back.data(), 1);
    EXPECT_EQ(back, vFirst422);
}

TEST(YuvPlaneOrder, SemiPlanarPairsTakeTheVFirstPlaneSecond) {
    const Bytes planar = {1, 2, 3, 4, 30, 20};  // V plane, then U plane
    Bytes semi(6, 0);
    YUV420ToYUV420SP(2, 2, planar.data(), 1, semi.data());
    EXPECT_EQ(semi, (Bytes{1, 2, 3, 4, 20, 30}));
    Bytes back(6, 0);
    YUV420SPToYUV420(2, 2, semi.data(), back.data(), 1);
    EXPECT_EQ(back, planar);
}

TEST(YuvPlaneOrder, MissingBuffersOrSizesWriteNothing) {
    using Convert = std::function<void(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst)>;
    const Convert converters[] = {
        [](int32_t w, int32_t h, const uint8_t* s, uint8_t* d) { YUVToYUYV_422(w, h, s, 0, d); },
        [](int32_t w, int32_t h, const uint8_t* s, uint8_t* d) { YUYVToYUV_422(w, h, s, d, 0); },
        [](int32_t w, int32_t h, const uint8_t* s, uint8_t* d) { YUYV422ToYUV420(w, h, s, d, 0); },
        [](int32_t w, int32_t h, const uint8_t* s, uint8_t* d) { YUV422ToYUV420(w, h, s, 0, d, 0); },
        [](int32_t w, int32_t h, const uint8_t* s, uint8_t* d) { YUV420ToYUV422(w, h, s, 0, d, 0); },
        [](int32_t w, int32_t h, const uint8_t* s, uint8_t* d) { YUV420SPToYUV420(w, h, s, d, 0); },
        [](int32_t w, int32_t h, const uint8_t* s, uint8_t* d) { YUV420ToYUV420SP(w, h, s, 0, d); },
    };
    const Bytes src(16, 7);
    for (size_t i = 0; i < sizeof converters / sizeof converters[0]; ++i) {
        SCOPED_TRACE(i);
        Bytes dst(16, 0);
        converters[i](2, 2, nullptr, dst.data());
        converters[i](2, 2, src.data(), nullptr);
        EXPECT_EQ(dst, Bytes(16, 0));
    }
    // The semi-planar converters take no mirrored (negative) sizes.
    for (size_t i = 5; i < 7; ++i) {
        Bytes dst(16, 0);
        converters[i](-2, 2, src.data(), dst.data());
        converters[i](2, 0, src.data(), dst.data());
        EXPECT_EQ(dst, Bytes(16, 0));
    }
}

}  // namespace
