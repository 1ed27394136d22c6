// Rearrangements between YUV layouts: planar, packed YUYV and semi-planar.
#include <norb/imaging.h>

#include <cstdlib>
#include <cstring>

namespace {

// The two chroma planes after a Y plane of luma bytes; U first for flag 0.
template <class P>
void Chroma(P* base, size_t luma, size_t chroma, int32_t planeFlag, P*& u, P*& v) {
    // The planes are adjacent and equally long, so only the start offset and length matter. With
    // luma 8 and chroma 2, first begins at byte 8 and second at byte 10; any nonzero flag gives V
    // the earlier place.
    P* first = base + luma;
    P* second = first + chroma;
    u = planeFlag ? second : first;
    v = planeFlag ? first : second;
}

}  // namespace

extern "C" {

// Interleaves planar 4:2:2 into four-byte groups of Y, U, Y, V, one group per pair of pixels. Both
// layouts carry chroma for every row, so no sample is averaged or repeated.
void YUVToYUYV_422(int32_t width, int32_t height, const uint8_t* src, int32_t planeFlag, uint8_t* dst) {
    if (!src || !dst) return;
    // A negative size counts as its magnitude; the row order stays the same and the image is not
    // flipped.
    const int32_t w = std::abs(width), h = std::abs(height), cw = w / 2;
    // Widening before the multiplication keeps the product of two large dimensions from
    // overflowing 32 bits.
    const size_t luma = static_cast<size_t>(w) * h;
    const uint8_t *u, *v;
    Chroma(src, luma, luma / 2, planeFlag, u, v);
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* y = src + static_cast<size_t>(row) * w;
        const uint8_t* ur = u + static_cast<size_t>(row) * cw;
        const uint8_t* vr = v + static_cast<size_t>(row) * cw;
        // A packed row takes 4 * cw bytes, so a width of 6 gives three groups, 12 bytes.
        uint8_t* d = dst + static_cast<size_t>(row) * cw * 4;
        for (int32_t j = 0; j < cw; ++j) {
            d[4 * j] = y[2 * j];
            d[4 * j + 1] = ur[j];
            d[4 * j + 2] = y[2 * j + 1];
            d[4 * j + 3] = vr[j];
        }
    }
}

// Undoes YUVToYUYV_422 for even widths when given the same flag. The buffers must not overlap: the
// first row already writes chroma beyond the Y plane, where an in-place source would still hold
// unread rows.
void YUYVToYUV_422(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst, int32_t planeFlag) {
    if (!src || !dst) return;
    const int32_t w = std::abs(width), h = std::abs(height), cw = w / 2;
    const size_t luma = static_cast<size_t>(w) * h;
    uint8_t *u, *v;
    Chroma(dst, luma, luma / 2, planeFlag, u, v);
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* s = src + static_cast<size_t>(row) * cw * 4;
        uint8_t* y = dst + static_cast<size_t>(row) * w;
        uint8_t* ur = u + static_cast<size_t>(row) * cw;
        uint8_t* vr = v + static_cast<size_t>(row) * cw;
        for (int32_t j = 0; j < cw; ++j) {
            y[2 * j] = s[4 * j];
            ur[j] = s[4 * j + 1];
            y[2 * j + 1] = s[4 * j + 2];
            vr[j] = s[4 * j + 3];
        }
    }
}

// Handles two rows at a time, keeping all four Y samples of a 2 x 2 block but only one U and one
// V.
void YUYV422ToYUV420(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst, int32_t planeFlag) {
    if (!src || !dst) return;
    const int32_t w = std::abs(width), h = std::abs(height), cw = w / 2;
    const size_t luma = static_cast<size_t>(w) * h;
    uint8_t *u, *v;
    Chroma(dst, luma, luma / 4, planeFlag, u, v);
    for (int32_t i = 0; i < h / 2; ++i) {
        const uint8_t* s0 = src + static_cast<size_t>(2 * i) * cw * 4;
        const uint8_t* s1 = s0 + static_cast<size_t>(cw) * 4;
        uint8_t* y0 = dst + static_cast<size_t>(2 * i) * w;
        uint8_t* y1 = y0 + w;
        uint8_t* ur = u + static_cast<size_t>(i) * cw;
        uint8_t* vr = v + static_cast<size_t>(i) * cw;
        for (int32_t j = 0; j < cw; ++j) {
            y0[2 * j] = s0[4 * j];
            y0[2 * j + 1] = s0[4 * j + 2];
            y1[2 * j] = s1[4 * j];
            y1[2 * j + 1] = s1[4 * j + 2];
            // Chroma comes from the upper row alone; that of s1 is dropped, whereas YUV422ToYUV420
            // averages the two rows.
            ur[j] = s0[4 * j + 1];
            vr[j] = s0[4 * j + 3];
        }
    }
}

// Halves the chroma vertically. Source and destination flags are independent, so the call can also
// swap the plane order.
void YUV422ToYUV420(int32_t width, int32_t height, const uint8_t* src, int32_t srcPlaneFlag, uint8_t* dst,
                    int32_t dstPlaneFlag) {
    if (!src || !dst) return;
    const int32_t w = std::abs(width), h = std::abs(height), cw = w / 2;
    const size_t luma = static_cast<size_t>(w) * h;
    std::memcpy(dst, src, luma);
    const uint8_t *su, *sv;
    uint8_t *du, *dv;
    Chroma(src, luma, luma / 2, srcPlaneFlag, su, sv);
    Chroma(dst, luma, luma / 4, dstPlaneFlag, du, dv);
    // Pairing the planes by meaning, U with U and V with V, lets one loop serve both whatever
    // their order in memory.
    const uint8_t* from[2] = {su, sv};
    uint8_t* to[2] = {du, dv};
    for (int p = 0; p < 2; ++p) {
        for (int32_t i = 0; i < h / 2; ++i) {
            const uint8_t* a = from[p] + static_cast<size_t>(2 * i) * cw;
            const uint8_t* b = a + cw;
            uint8_t* d = to[p] + static_cast<size_t>(i) * cw;
            // The sum is formed in int, so 255 + 255 does not wrap; the shift rounds down, making
            // 10 and 13 give 11.
            for (int32_t j = 0; j < cw; ++j) d[j] = static_cast<uint8_t>((a[j] + b[j]) >> 1);
        }
    }
}

// Repeats each chroma row twice without interpolation. For even sizes YUV422ToYUV420 then restores
// the same chroma, since the mean of two equal bytes is that byte.
void YUV420ToYUV422(int32_t width, int32_t height, const uint8_t* src, int32_t srcPlaneFlag, uint8_t* dst,
                    int32_t dstPlaneFlag) {
    if (!src || !dst) return;
    const int32_t w = std::abs(width), h = std::abs(height), cw = w / 2;
    const size_t luma = static_cast<size_t>(w) * h;
    std::memcpy(dst, src, luma);
    const uint8_t *su, *sv;
    uint8_t *du, *dv;
    Chroma(src, luma, luma / 4, srcPlaneFlag, su, sv);
    Chroma(dst, luma, luma / 2, dstPlaneFlag, du, dv);
    const uint8_t* from[2] = {su, sv};
    uint8_t* to[2] = {du, dv};
    for (int p = 0; p < 2; ++p) {
        for (int32_t i = 0; i < h / 2; ++i) {
            const uint8_t* s = from[p] + static_cast<size_t>(i) * cw;
            std::memcpy(to[p] + static_cast<size_t>(2 * i) * cw, s, static_cast<size_t>(cw));
            std::memcpy(to[p] + static_cast<size_t>(2 * i + 1) * cw, s, static_cast<size_t>(cw));
        }
    }
}

// Splits interleaved chroma into two planes. Unlike the converters above, it returns without
// writing for a negative size.
void YUV420SPToYUV420(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst, int32_t flag) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const size_t luma = static_cast<size_t>(width) * height, pairs = luma / 4;
    std::memcpy(dst, src, luma);
    const uint8_t* sp = src + luma;
    uint8_t* first = dst + luma;
    uint8_t* second = first + pairs;
    uint8_t* even = flag ? second : first;
    uint8_t* odd = flag ? first : second;
    // Chroma has no row padding, so one flat loop covers it. For 4 x 2 pixels, pairs is 2: with
    // flag 0, source bytes 8 and 10 go to the first plane, 9 and 11 to the second.
    for (size_t k = 0; k < pairs; ++k) {
        even[k] = sp[2 * k];
        odd[k] = sp[2 * k + 1];
    }
}

// The inverse of YUV420SPToYUV420 for the same flag, which here chooses the plane that supplies
// the first byte of each pair.
void YUV420ToYUV420SP(int32_t width, int32_t height, const uint8_t* src, int32_t flag, uint8_t* dst) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const size_t luma = static_cast<size_t>(width) * height, pairs = luma / 4;
    std::memcpy(dst, src, luma);
    const uint8_t* first = src + luma;
    const uint8_t* second = first + pairs;
    const uint8_t* even = flag ? second : first;
    const uint8_t* odd = flag ? first : second;
    uint8_t* dp = dst + luma;
    for (size_t k = 0; k < pairs; ++k) {
        dp[2 * k] = even[k];
        dp[2 * k + 1] = odd[k];
    }
}

}  // extern "C"
