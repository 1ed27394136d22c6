// Repacking between the 24-bit, 5-6-5 and 5-5-5 RGB layouts, no colour maths.
#include <norb/imaging.h>

#include "imaging/pixel_format.h"

#include <cstddef>

namespace norb::detail {
namespace {

// Runs op(srcPixel, dstPixel) over every pixel; sizes are taken as they are.
template <int SrcBytes, int DstBytes, class Op>
void Repack(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride, Op op) {
    if (!src || !dst || w <= 0 || h <= 0) return;
    for (int32_t row = 0; row < h; ++row) {
        // Strides are signed and in bytes, so a negative one walks upward from a pointer to the
        // last row. Bytes between the end of a row and the next are not touched.
        const uint8_t* s = src + row * srcStride;
        uint8_t* d = dst + row * dstStride;
        for (int32_t x = 0; x < w; ++x) op(s + x * SrcBytes, d + x * DstBytes);
    }
}

// Exchanges the two 5-bit colour fields at bit offsets hi and 0.
inline uint32_t SwapFields(uint32_t v, int hi) {
    // Both fields are read before either is written, and all other bits stay. With hi 11, 0xF800
    // becomes 0x001F.
    const uint32_t top = (v >> hi) & 0x1F, bottom = v & 0x1F;
    return (v & ~((0x1Fu << hi) | 0x1Fu)) | (bottom << hi) | top;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

void RGB565ToRGB555(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds, int32_t swap) {
    Repack<2, 2>(w, h, src, dst, ss, ds, [swap](const uint8_t* s, uint8_t* d) {
        uint32_t v = Rgb565::Load(s);
        if (swap) v = SwapFields(v, 11);
        // The shift brings the top field to bit 10, and the mask drops green's lowest bit, which
        // would otherwise fall into the bottom field. 0x07E0 becomes 0x03E0.
        Rgb555::Store(d, ((v >> 1) & 0x7FE0) | (v & 0x1F));
    });
}

void RGB555ToRGB565(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds, int32_t swap) {
    Repack<2, 2>(w, h, src, dst, ss, ds, [swap](const uint8_t* s, uint8_t* d) {
        uint32_t v = Rgb555::Load(s);
        if (swap) v = SwapFields(v, 10);
        // Bit 15 is dropped and the upper two fields move up by one, leaving green's new lowest
        // bit 0: 0x7FFF becomes 0xFFDF.
        Rgb565::Store(d, (((v & 0x7FFF) >> 5) << 6) | (v & 0x1F));
    });
}

void RGB888ToRGB565(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds, int32_t swap) {
    // Byte index of the colour that goes into the top field: 2 without swap, 0 with it. The other
    // end byte supplies the bottom field.
    const int top = swap ? 0 : 2, bottom = 2 - top;
    Repack<3, 2>(w, h, src, dst, ss, ds,
                 [=](const uint8_t* s, uint8_t* d) { Rgb565::Store(d, Rgb565::Pack(s[top], s[1], s[bottom])); });
}

void RGB888ToRGB555(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds, int32_t swap) {
    // Pack cuts off the low three bits of each colour, so 255 becomes 31 and 7 becomes 0.
    const int top = swap ? 0 : 2, bottom = 2 - top;
    Repack<3, 2>(w, h, src, dst, ss, ds,
                 [=](const uint8_t* s, uint8_t* d) { Rgb555::Store(d, Rgb555::Pack(s[top], s[1], s[bottom])); });
}

void RGB565ToRGB888(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds, int32_t swap) {
    const int top = swap ? 0 : 2, bottom = 2 - top;
    Repack<2, 3>(w, h, src, dst, ss, ds, [=](const uint8_t* s, uint8_t* d) {
        const uint32_t v = Rgb565::Load(s);
        // The low bits are left at 0 rather than filled, so a full field gives 248, or 252 for the
        // six-bit green.
        d[top] = static_cast<uint8_t>(Rgb565::Top(v));
        d[1] = static_cast<uint8_t>(Rgb565::Green(v));
        d[bottom] = static_cast<uint8_t>(Rgb565::Bottom(v));
    });
}

void RGB555ToRGB888(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, int32_t ss, int32_t ds, int32_t swap) {
    const int top = swap ? 0 : 2, bottom = 2 - top;
    Repack<2, 3>(w, h, src, dst, ss, ds, [=](const uint8_t* s, uint8_t* d) {
        // Bit 15 falls outside all three field masks and has no effect on the result.
        const uint32_t v = Rgb555::Load(s);
        d[top] = static_cast<uint8_t>(Rgb555::Top(v));
        d[1] = static_cast<uint8_t>(Rgb555::Green(v));
        d[bottom] = static_cast<uint8_t>(Rgb555::Bottom(v));
    });
}

}  // extern "C"
