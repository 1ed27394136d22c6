// Frame converters between packed RGB and planar or packed YUV layouts.
// Every sample goes through the shared tables and clamp, so a pixel converted
// here equals what RGBToYUV / YUVToRGB give for it. The order flag is turned
// into a template argument once per frame, keeping the row loops branch-free.
#include <norb/imaging.h>

#include "imaging/pixel_format.h"
#include "imaging/yuv_simd.h"
#include "imaging/yuv_tables.h"

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace norb::detail {
namespace {

// Converts whole frames between RGB888, 565 or 555 and planar YUV in 4:2:0, 4:2:2 or 4:4:4, and
// from packed 4:2:2 to RGB888 or ARGB. The exported functions fix format and sampling as template
// arguments and call an entry helper, which checks the pointers, drops the sign of the sizes,
// finds the planes and picks the row loop. RGB888 with 4:2:0 goes through a kernel first, and the
// table loop finishes what that leaves. YUV rows are packed without padding; the strides belong to
// the RGB and alpha rows.
template <class P>
struct Planes {
    P* y;
    P* u;
    P* v;
};

// Y plane of width x height, then two chroma planes of chromaSize bytes each,
// U first for plane flag 0.
template <class P>
Planes<P> SplitPlanes(P* base, size_t lumaSize, size_t chromaSize, int32_t planeFlag) {
    // In a 640 x 480 frame at 4:2:0 the luma takes 307200 bytes, so the chroma planes start at
    // 307200 and 384000. The plane flag changes only which of the two is called u.
    P* first = base + lumaSize;
    P* second = first + chromaSize;
    return planeFlag ? Planes<P>{base, second, first} : Planes<P>{base, first, second};
}

// Turns one RGB pixel into Y, U and V by adding three table entries and an offset for each. The
// inputs index the tables directly, so they must lie in 0..255, as the Read functions deliver
// them. U and V come back clamped but as int32_t, so callers can add up several before averaging.
struct Forward {
    const YuvTables& t;
    uint8_t Y(int32_t r, int32_t g, int32_t b) const { return ClampByte(t.yB[b] + t.yR[r] + t.yG[g] + 16); }
    int32_t U(int32_t r, int32_t g, int32_t b) const { return ClampByte(t.uB[b] + t.uR[r] + t.uG[g] + 128); }
    int32_t V(int32_t r, int32_t g, int32_t b) const { return ClampByte(t.vB[b] + t.vR[r] + t.vG[g] + 128); }
};

// The chroma part of one U, V pair, added to each pixel's Y term.
struct Chroma {
    // These sums may lie outside 0..255 and must not be clamped yet: the luma term added in
    // PutPixel can bring them back into range.
    int32_t r, g, b;
    // Neither this nor PutPixel takes off the 16 and 128 that Forward adds, so the tables have to
    // account for them.
    Chroma(const YuvTables& t, uint8_t u, uint8_t v)
        : r(t.rV[v] + t.rU[u]), g(t.gV[v] + t.gU[u]), b(t.bV[v] + t.bU[u]) {}
};

// Clamps only after luma and chroma are added, then lets the format pack the three bytes. A chroma
// part of 100 with a luma term of 200 gives 255, not a wrapped 44.
template <class Fmt, bool RedHigh>
inline void PutPixel(const YuvTables& t, uint8_t* p, const Chroma& c, uint8_t y) {
    Fmt::template Write<RedHigh>(p, ClampByte(c.r + t.rY[y]), ClampByte(c.g + t.gY[y]), ClampByte(c.b + t.bY[y]));
}

// ------------------------------------------------------------ RGB -> planar YUV

template <class Fmt, bool RedHigh>
void RgbToYuv420(int32_t w, int32_t h, const uint8_t* src, ptrdiff_t stride, const Planes<uint8_t>& out,
                 int32_t firstPair) {
    // Each 2 x 2 block gives four luma samples and one averaged U, V pair.
    const Forward f{GetYuvTables()};
    const int32_t cw = w / 2;
    // Only whole blocks are converted, so with an odd size the last row or column gets no output.
    for (int32_t i = 0; i < h / 2; ++i) {
        const uint8_t* s0 = src + 2 * i * stride;
        const uint8_t* s1 = s0 + stride;
        // The size_t cast comes before the multiplication, so plane offsets of large frames do not
        // overflow 32 bits.
        uint8_t* y0 = out.y + static_cast<size_t>(2 * i) * w;
        uint8_t* y1 = y0 + w;
        uint8_t* uo = out.u + static_cast<size_t>(i) * cw;
        uint8_t* vo = out.v + static_cast<size_t>(i) * cw;
        // firstPair counts the column pairs already done at the left of each row pair, so the same
        // start applies to every i.
        for (int32_t j = firstPair; j < cw; ++j) {
            int32_t r, g, b, us, vs;
            Fmt::template Read<RedHigh>(s0 + (2 * j) * Fmt::kBytes, r, g, b);
            y0[2 * j] = f.Y(r, g, b);
            us = f.U(r, g, b);
            vs = f.V(r, g, b);
            Fmt::template Read<RedHigh>(s0 + (2 * j + 1) * Fmt::kBytes, r, g, b);
            y0[2 * j + 1] = f.Y(r, g, b);
            us += f.U(r, g, b);
            vs += f.V(r, g, b);
            Fmt::template Read<RedHigh>(s1 + (2 * j) * Fmt::kBytes, r, g, b);
            y1[2 * j] = f.Y(r, g, b);
            us += f.U(r, g, b);
            vs += f.V(r, g, b);
            Fmt::template Read<RedHigh>(s1 + (2 * j + 1) * Fmt::kBytes, r, g, b);
            y1[2 * j + 1] = f.Y(r, g, b);
            us += f.U(r, g, b);
            vs += f.V(r, g, b);
            // Four clamped samples add up to at most 1020, so the result fits a byte. The shift
            // rounds down: 100, 101, 101 and 101 give 100.
            uo[j] = static_cast<uint8_t>(us >> 2);
            vo[j] = static_cast<uint8_t>(vs >> 2);
        }
    }
}

template <class Fmt, bool RedHigh>
void RgbToYuv422(int32_t w, int32_t h, const uint8_t* src, ptrdiff_t stride, const Planes<uint8_t>& out) {
    const Forward f{GetYuvTables()};
    // Chroma is halved across but not down, so each row has its own cw samples of U and V.
    const int32_t cw = w / 2;
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* s = src + row * stride;
        uint8_t* yo = out.y + static_cast<size_t>(row) * w;
        uint8_t* uo = out.u + static_cast<size_t>(row) * cw;
        uint8_t* vo = out.v + static_cast<size_t>(row) * cw;
        // Pixels go in pairs, so the last pixel of an odd width is not converted.
        for (int32_t j = 0; j < cw; ++j) {
            int32_t r, g, b, us, vs;
            Fmt::template Read<RedHigh>(s + (2 * j) * Fmt::kBytes, r, g, b);
            yo[2 * j] = f.Y(r, g, b);
            us = f.U(r, g, b);
            vs = f.V(r, g, b);
            Fmt::template Read<RedHigh>(s + (2 * j + 1) * Fmt::kBytes, r, g, b);
            yo[2 * j + 1] = f.Y(r, g, b);
            us += f.U(r, g, b);
            vs += f.V(r, g, b);
            // Average of the two neighbours, rounded down: 100 and 101 give 100.
            uo[j] = static_cast<uint8_t>(us >> 1);
            vo[j] = static_cast<uint8_t>(vs >> 1);
        }
    }
}

template <class Fmt, bool RedHigh>
void RgbToYuv444(int32_t w, int32_t h, const uint8_t* src, ptrdiff_t stride, const Planes<uint8_t>& out) {
    const Forward f{GetYuvTables()};
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* s = src + row * stride;
        // The three planes have the same size here, so one index serves all of them and nothing is
        // averaged.
        const size_t base = static_cast<size_t>(row) * w;
        for (int32_t x = 0; x < w; ++x) {
            int32_t r, g, b;
            Fmt::template Read<RedHigh>(s + x * Fmt::kBytes, r, g, b);
            out.y[base + x] = f.Y(r, g, b);
            out.u[base + x] = static_cast<uint8_t>(f.U(r, g, b));
            out.v[base + x] = static_cast<uint8_t>(f.V(r, g, b));
        }
    }
}

// ------------------------------------------------------------ planar YUV -> RGB

template <class Fmt, bool RedHigh>
void Yuv420ToRgb(int32_t w, int32_t h, const Planes<const uint8_t>& in, uint8_t* dst, ptrdiff_t stride,
                 int32_t firstPair) {
    const YuvTables& t = GetYuvTables();
    const int32_t cw = w / 2;
    // Mirrors RgbToYuv420: two output rows per pass, with an odd last row or column left
    // unwritten.
    for (int32_t i = 0; i < h / 2; ++i) {
        const uint8_t* y0 = in.y + static_cast<size_t>(2 * i) * w;
        const uint8_t* y1 = y0 + w;
        const uint8_t* ui = in.u + static_cast<size_t>(i) * cw;
        const uint8_t* vi = in.v + static_cast<size_t>(i) * cw;
        uint8_t* d0 = dst + 2 * i * stride;
        uint8_t* d1 = d0 + stride;
        for (int32_t j = firstPair; j < cw; ++j) {
            // One U, V pair serves all four pixels of the block unchanged, with no smoothing
            // between neighbouring blocks, so its table lookups are done once.
            const Chroma c(t, ui[j], vi[j]);
            PutPixel<Fmt, RedHigh>(t, d0 + (2 * j) * Fmt::kBytes, c, y0[2 * j]);
            PutPixel<Fmt, RedHigh>(t, d0 + (2 * j + 1) * Fmt::kBytes, c, y0[2 * j + 1]);
            PutPixel<Fmt, RedHigh>(t, d1 + (2 * j) * Fmt::kBytes, c, y1[2 * j]);
            PutPixel<Fmt, RedHigh>(t, d1 + (2 * j + 1) * Fmt::kBytes, c, y1[2 * j + 1]);
        }
    }
}

template <class Fmt, bool RedHigh>
void Yuv422ToRgb(int32_t w, int32_t h, const Planes<const uint8_t>& in, uint8_t* dst, ptrdiff_t stride) {
    const YuvTables& t = GetYuvTables();
    const int32_t cw = w / 2;
    // Each row reads its own chroma, and two neighbouring pixels share one pair.
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* yi = in.y + static_cast<size_t>(row) * w;
        const uint8_t* ui = in.u + static_cast<size_t>(row) * cw;
        const uint8_t* vi = in.v + static_cast<size_t>(row) * cw;
        uint8_t* d = dst + row * stride;
        for (int32_t j = 0; j < cw; ++j) {
            const Chroma c(t, ui[j], vi[j]);
            PutPixel<Fmt, RedHigh>(t, d + (2 * j) * Fmt::kBytes, c, yi[2 * j]);
            PutPixel<Fmt, RedHigh>(t, d + (2 * j + 1) * Fmt::kBytes, c, yi[2 * j + 1]);
        }
    }
}

template <class Fmt, bool RedHigh>
void Yuv444ToRgb(int32_t w, int32_t h, const Planes<const uint8_t>& in, uint8_t* dst, ptrdiff_t stride) {
    const YuvTables& t = GetYuvTables();
    for (int32_t row = 0; row < h; ++row) {
        const size_t base = static_cast<size_t>(row) * w;
        uint8_t* d = dst + row * stride;
        for (int32_t x = 0; x < w; ++x) {
            // Each pixel has its own U and V, so the chroma sums cannot be reused, and odd widths
            // are converted in full.
            const Chroma c(t, in.u[base + x], in.v[base + x]);
            PutPixel<Fmt, RedHigh>(t, d + x * Fmt::kBytes, c, in.y[base + x]);
        }
    }
}

// ------------------------------------------------------------ packed 4:2:2 -> RGB / ARGB

// Byte offsets of Y0, U, Y1, V inside a 4-byte group.
struct Yuyv {
    // The two luma bytes sit at 0 and 2 in both packings, so only the chroma offsets need a name.
    static constexpr int kU = 1, kV = 3;
};
// As Yuyv with U and V exchanged; the loops are the same for both.
struct Yvyu {
    static constexpr int kU = 3, kV = 1;
};

template <class Packing, bool RedHigh>
void PackedToRgb888(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, ptrdiff_t stride) {
    const YuvTables& t = GetYuvTables();
    // Two pixels share four source bytes. A width of 5 gives 2 groups, hence 8 source bytes per
    // row and four pixels written.
    const int32_t groups = w / 2;
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* s = src + static_cast<size_t>(row) * groups * 4;
        uint8_t* d = dst + row * stride;
        for (int32_t j = 0; j < groups; ++j) {
            const uint8_t* g = s + 4 * j;
            const Chroma c(t, g[Packing::kU], g[Packing::kV]);
            // A group fills six output bytes: the first pixel at 6 * j, the second three bytes
            // later, both with the same chroma.
            PutPixel<Rgb888, RedHigh>(t, d + 6 * j, c, g[0]);
            PutPixel<Rgb888, RedHigh>(t, d + 6 * j + 3, c, g[2]);
        }
    }
}

template <class Packing>
void PackedToArgb32(int32_t w, int32_t h, const uint8_t* src, uint8_t* dst, ptrdiff_t stride, const uint8_t* alpha,
                    ptrdiff_t alphaStride) {
    const YuvTables& t = GetYuvTables();
    const int32_t groups = w / 2;
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* s = src + static_cast<size_t>(row) * groups * 4;
        // Alpha is a separate plane of one byte per pixel with its own stride, independent of the
        // output stride.
        const uint8_t* a = alpha + row * alphaStride;
        uint8_t* d = dst + row * stride;
        for (int32_t j = 0; j < groups; ++j) {
            const uint8_t* g = s + 4 * j;
            const Chroma c(t, g[Packing::kU], g[Packing::kV]);
            for (int k = 0; k < 2; ++k) {
                // k selects the pixel within the group: luma byte 0 or 2, output bytes 0 to 3 or 4
                // to 7.
                const uint8_t y = g[2 * k];
                uint8_t* p = d + 8 * j + 4 * k;
                // The byte order is fixed as blue, green, red, alpha, which is why this loop has
                // no RedHigh argument.
                p[0] = ClampByte(c.b + t.bY[y]);
                p[1] = ClampByte(c.g + t.gY[y]);
                p[2] = ClampByte(c.r + t.rY[y]);
                // The alpha byte is copied as it is and the colours are not multiplied by it.
                p[3] = a[2 * j + k];
            }
        }
    }
}

// ------------------------------------------------------------ entry helpers

enum class Sub { k420, k422, k444 };

// Bytes in one chroma plane. For 307200 luma samples that is 76800 at 4:2:0, 153600 at 4:2:2 and
// 307200 at 4:4:4.
size_t ChromaSize(Sub sub, size_t luma) { return sub == Sub::k420 ? luma / 4 : sub == Sub::k422 ? luma / 2 : luma; }

// The vector engines cover RGB888 <-> YUV420 only; the other converters use the tables.
template <class Fmt, Sub S>
void FromRgb(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst, int32_t planeFlag, int32_t stride,
             int32_t order, YuvEngine engine = YuvEngine::kTable) {
    if (!src || !dst) return;
    // A negative size means the same as its positive value and does not flip the picture; the sign
    // of the stride is what sets the row direction.
    const int32_t w = std::abs(width), h = std::abs(height);
    const size_t luma = static_cast<size_t>(w) * h;
    const Planes<uint8_t> out = SplitPlanes(dst, luma, ChromaSize(S, luma), planeFlag);
    if constexpr (S == Sub::k420) {
        // The kernel's return value becomes firstPair of the table loop. At 0 the table loop
        // converts the whole frame, as it does for the 16-bit formats, which never call the
        // kernel.
        int32_t done = 0;
        if constexpr (std::is_same_v<Fmt, Rgb888>)
            done = Rgb888ToYuv420Kernel(engine, w, h / 2, src, stride, out.y, out.u, out.v, order != 0);
        (order ? RgbToYuv420<Fmt, true> : RgbToYuv420<Fmt, false>)(w, h, src, stride, out, done);
        return;
    }
    using Fn = void (*)(int32_t, int32_t, const uint8_t*, ptrdiff_t, const Planes<uint8_t>&);
    // Both order variants have the same signature, so one pointer holds the choice and the call
    // below serves 4:2:2 and 4:4:4 alike.
    Fn fn;
    if constexpr (S == Sub::k422)
        fn = order ? RgbToYuv422<Fmt, true> : RgbToYuv422<Fmt, false>;
    else
        fn = order ? RgbToYuv444<Fmt, true> : RgbToYuv444<Fmt, false>;
    fn(w, h, src, stride, out);
}

// The reverse of FromRgb, with the planes on the source side and the stride on the destination.
// SplitPlanes works on const bytes here, so the row loops cannot write to the input.
template <class Fmt, Sub S>
void ToRgb(int32_t width, int32_t height, const uint8_t* src, int32_t planeFlag, uint8_t* dst, int32_t stride,
           int32_t order, YuvEngine engine = YuvEngine::kTable) {
    if (!src || !dst) return;
    const int32_t w = std::abs(width), h = std::abs(height);
    const size_t luma = static_cast<size_t>(w) * h;
    const Planes<const uint8_t> in = SplitPlanes(src, luma, ChromaSize(S, luma), planeFlag);
    if constexpr (S == Sub::k420) {
        // Same hand-over as in FromRgb: the table loop must start exactly where the kernel
        // stopped, or columns would be left out.
        int32_t done = 0;
        if constexpr (std::is_same_v<Fmt, Rgb888>)
            done = Yuv420ToRgb888Kernel(engine, w, h / 2, in.y, in.u, in.v, dst, stride, order != 0);
        (order ? Yuv420ToRgb<Fmt, true> : Yuv420ToRgb<Fmt, false>)(w, h, in, dst, stride, done);
        return;
    }
    using Fn = void (*)(int32_t, int32_t, const Planes<const uint8_t>&, uint8_t*, ptrdiff_t);
    Fn fn;
    if constexpr (S == Sub::k422)
        fn = order ? Yuv422ToRgb<Fmt, true> : Yuv422ToRgb<Fmt, false>;
    else
        fn = order ? Yuv444ToRgb<Fmt, true> : Yuv444ToRgb<Fmt, false>;
    fn(w, h, in, dst, stride);
}

// Entry helper for packed sources. They hold a single interleaved plane, so there is neither a
// plane flag nor a split.
template <class Packing>
void PackedToRgb(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t order) {
    if (!src || !dst) return;
    const int32_t w = std::abs(width), h = std::abs(height);
    (order ? PackedToRgb888<Packing, true> : PackedToRgb888<Packing, false>)(w, h, src, dst, stride);
}

// As PackedToRgb, but the alpha plane is required: without it nothing is written, not even the
// colours.
template <class Packing>
void PackedToArgb(int32_t width, int32_t height, const uint8_t* src, uint8_t* dst, int32_t stride, const uint8_t* alpha,
                  int32_t alphaStride) {
    if (!src || !dst || !alpha) return;
    PackedToArgb32<Packing>(std::abs(width), std::abs(height), src, dst, stride, alpha, alphaStride);
}

}  // namespace

// Takes the engine from the caller, whereas the exported RGB888ToYUV420 passes the result of
// BestYuvEngine.
void Rgb888ToYuv420With(YuvEngine engine, int32_t width, int32_t height, const uint8_t* src, uint8_t* dst,
                        int32_t planeFlag, int32_t stride, int32_t order) {
    FromRgb<Rgb888, Sub::k420>(width, height, src, dst, planeFlag, stride, order, engine);
}

void Yuv420ToRgb888With(YuvEngine engine, int32_t width, int32_t height, const uint8_t* src, int32_t planeFlag,
                        uint8_t* dst, int32_t stride, int32_t order) {
    // Below two rows there is no row pair to convert, so this returns before the kernel is called.
    if (std::abs(height) < 2) return;
    ToRgb<Rgb888, Sub::k420>(width, height, src, planeFlag, dst, stride, order, engine);
}

}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

// In these exports pf is the plane flag, st the RGB stride in bytes and o the order flag, where
// nonzero puts red in the high position.
void RGB888ToYUV420(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    Rgb888ToYuv420With(BestYuvEngine(), w, h, s, d, pf, st, o);
}
// No engine is passed, so the default kTable applies.
void RGB555ToYUV420(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb555, Sub::k420>(w, h, s, d, pf, st, o);
}
void RGB565ToYUV420(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb565, Sub::k420>(w, h, s, d, pf, st, o);
}
// Going to RGB, the plane flag comes before the destination pointer; going to YUV, it comes after.
// It stays next to the planar buffer it describes.
void YUV420ToRGB888(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    Yuv420ToRgb888With(BestYuvEngine(), w, h, s, pf, d, st, o);
}
void YUV420ToRGB555(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    ToRgb<Rgb555, Sub::k420>(w, h, s, pf, d, st, o);
}
void YUV420ToRGB565(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    ToRgb<Rgb565, Sub::k420>(w, h, s, pf, d, st, o);
}
// From here on the 4:2:2 and 4:4:4 converters run on the tables for every RGB format.
void RGB888ToYUV422(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb888, Sub::k422>(w, h, s, d, pf, st, o);
}
void RGB555ToYUV422(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb555, Sub::k422>(w, h, s, d, pf, st, o);
}
void RGB565ToYUV422(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb565, Sub::k422>(w, h, s, d, pf, st, o);
}
void YUV422ToRGB888(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    ToRgb<Rgb888, Sub::k422>(w, h, s, pf, d, st, o);
}
void YUV422ToRGB555(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    ToRgb<Rgb555, Sub::k422>(w, h, s, pf, d, st, o);
}
void YUV422ToRGB565(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    ToRgb<Rgb565, Sub::k422>(w, h, s, pf, d, st, o);
}
void RGB888ToYUV444(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb888, Sub::k444>(w, h, s, d, pf, st, o);
}
void RGB555ToYUV444(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb555, Sub::k444>(w, h, s, d, pf, st, o);
}
void RGB565ToYUV444(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t pf, int32_t st, int32_t o) {
    FromRgb<Rgb565, Sub::k444>(w, h, s, d, pf, st, o);
}
void YUV444ToRGB888(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    ToRgb<Rgb888, Sub::k444>(w, h, s, pf, d, st, o);
}
void YUV444ToRGB565(int32_t w, int32_t h, const uint8_t* s, int32_t pf, uint8_t* d, int32_t st, int32_t o) {
    ToRgb<Rgb565, Sub::k444>(w, h, s, pf, d, st, o);
}
// The packed source has no stride parameter: its rows must follow each other at w / 2 * 4 bytes.
void YUY2ToRGB888(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t st, int32_t o) {
    PackedToRgb<Yuyv>(w, h, s, d, st, o);
}
void YVY2ToRGB888(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t st, int32_t o) {
    PackedToRgb<Yvyu>(w, h, s, d, st, o);
}
// The unnamed argument sits where the RGB888 versions take the order flag and is ignored, since
// the ARGB byte order is fixed.
void YUY2ToARGB32(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t st, int32_t, const uint8_t* a,
                  int32_t ast) {
    PackedToArgb<Yuyv>(w, h, s, d, st, a, ast);
}
// Differs from YUY2ToARGB32 only in the packing type, which swaps the U and V offsets.
void YVY2ToARGB32(int32_t w, int32_t h, const uint8_t* s, uint8_t* d, int32_t st, int32_t, const uint8_t* a,
                  int32_t ast) {
    PackedToArgb<Yvyu>(w, h, s, d, st, a, ast);
}

}  // extern "C"
