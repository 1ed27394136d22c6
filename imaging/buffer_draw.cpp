// Copying, scaling, blending and filling rectangles of caller-owned pixel buffers.
#include <norb/imaging.h>

#include "imaging/draw_clip.h"

#include <algorithm>
#include <cstring>

namespace norb::detail {
namespace {

constexpr double kInv255 = 0.00392156862745098;

// Writing the test as !(v > 0) sends NaN to 0 along with the negatives, so the cast below sees
// nothing but values inside 0..255. The cast truncates: 170.9 becomes 170.
inline int32_t ClampChannel(double v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : static_cast<int32_t>(v);
}

// Channels are not masked here. Each must already lie in 0..255, or its high bits would spill into
// the channel above.
inline uint32_t Argb(int32_t a, int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

inline int32_t Channel(uint32_t p, int shift) { return static_cast<int32_t>((p >> shift) & 0xFF); }

// Source over destination, weighted in floating point.
uint32_t BlendFloat(uint32_t d, uint32_t s) {
    const int32_t sA = Channel(s, 24), dA = Channel(d, 24);
    // A fully transparent source leaves the destination untouched, and a fully transparent
    // destination takes the source pixel whole, alpha included. Past these two returns both alphas
    // are at least 1, so c below cannot be zero when it is inverted.
    if (sA == 0) return d;
    if (dA == 0) return s;
    const double a = sA * kInv255, b = dA * kInv255;
    // c is the combined coverage. Dividing both weights by it keeps the stored colour unmultiplied
    // by alpha, and the weights add up to 1. With both alphas 128, c is about 0.752, wd 0.332 and
    // ws 0.668, so source 255 over destination 0 gives 170, and the stored alpha truncates to 191.
    const double c = 1 - (1 - b) * (1 - a);
    const double k = 1 / c;
    const double wd = (1 - a) * b * k, ws = a * k;
    int32_t ch[3];
    for (int i = 0; i < 3; ++i) ch[i] = ClampChannel(Channel(d, 16 - 8 * i) * wd + Channel(s, 16 - 8 * i) * ws);
    return Argb(ClampChannel(c * 255), ch[0], ch[1], ch[2]);
}

// Source over destination in integers.
uint32_t BlendInt(uint32_t d, uint32_t s) {
    const int32_t sA = Channel(s, 24), dA = Channel(d, 24);
    if (sA == 0) return d;
    if (dA == 0) return s;
    // The same coverage formula with a truncating division: alphas 128 and 128 give 256 - 16384 /
    // 255 = 192, where BlendFloat gives 191. The two blends are therefore not interchangeable bit
    // for bit.
    const int32_t A = sA + dA - (dA * sA) / 255;
    int32_t ch[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t dc = Channel(d, 16 - 8 * i), sc = Channel(s, 16 - 8 * i);
        // Multiplying before dividing keeps the fraction, since sA / A alone would truncate to 0
        // whenever sA is below A. A is never smaller than sA, so the result stays between dc and
        // sc. An opaque source makes A 255 and yields sc exactly.
        ch[i] = dc + (sc - dc) * sA / A;
    }
    return Argb(A, ch[0], ch[1], ch[2]);
}

// memcpy puts no alignment demand on the byte pointers. The default branch takes the remaining
// sizes, such as 3; bpp must be positive, which StretchBufferOnBuffer checks before it gets here.
inline void CopyPixel(uint8_t* d, const uint8_t* s, int32_t bpp) {
    switch (bpp) {
    case 1: *d = *s; break;
    case 2: std::memcpy(d, s, 2); break;
    case 4: std::memcpy(d, s, 4); break;
    default: std::memcpy(d, s, static_cast<size_t>(bpp)); break;
    }
}

// Nearest-sample walk along one axis of source length S onto destination length D.
class AxisStepper {
public:
    // The error term decides in integers when the source position moves, in the manner of
    // Bresenham's line algorithm. Enlarging 2 to 4 starts at 3 * 2 - 2 * 4 = -2 and visits source
    // positions 0, 0, 1, 1. Shrinking 6 to 3 starts at 0 and visits 0, 1, 3.
    AxisStepper(int32_t S, int32_t D) : mS(S), mD(D), mErr(S == D ? 0 : S < D ? 3 * S - 2 * D : 2 * D - S) {}
    int32_t Pos() const { return mPos; }
    void Next() {
        if (mS == mD) {
            ++mPos;
        } else if (mS < mD) {
            if (mErr < 0) {
                mErr += 2 * mS;
            } else {
                ++mPos;
                mErr += 2 * mS - 2 * mD;
            }
        } else {
            ++mPos;
            // When shrinking, one destination step may pass over several source pixels; each pass
            // pays back 2 * mD of the deficit. The loop ends only because mD is positive, which
            // ForEachStretched makes sure of before it builds a stepper.
            while (mErr < 0) {
                ++mPos;
                mErr += 2 * mD;
            }
            mErr += 2 * mD - 2 * mS;
        }
    }

private:
    int32_t mS, mD, mErr, mPos = 0;
};

// Visits every destination pixel of the scaled rectangle with its source
// sample, skipping pairs where either side falls outside what the buffers show.
template <class Op>
bool ForEachStretched(const RECT& dr, int32_t dstCols, const RECT& sr, int32_t srcCols, Op op) {
    // The walk lengths come from the whole rectangles, not from clipped ones. Clipping therefore
    // hides pixels without changing which source pixel each visible one samples.
    const int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    // An empty or inverted rectangle is reported as failure. Rectangles that are valid but wholly
    // out of view still return true, unlike the unscaled functions, which return 0 when clipping
    // leaves nothing.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
    AxisStepper rows(sh, dh);
    for (int32_t y = 0; y < dh; ++y, rows.Next()) {
        const int32_t dy = dr.top + y, sy = sr.top + rows.Pos();
        // The continue still runs rows.Next(), so the source row stays in step while hidden rows
        // are passed. Buffer heights are not known here: the caller must keep the bottoms of both
        // rectangles inside the buffers.
        if (dy < 0 || sy < 0 || rows.Pos() >= sh) continue;
        // A fresh column stepper for each row makes every row sample the same source columns.
        AxisStepper cols(sw, dw);
        for (int32_t x = 0; x < dw; ++x, cols.Next()) {
            const int32_t dx = dr.left + x, sx = sr.left + cols.Pos();
            if (dx < 0 || dx >= dstCols || sx < 0 || sx >= srcCols || cols.Pos() >= sw) continue;
            op(dx, dy, sx, sy);
        }
    }
    return true;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

// Unscaled copy of any pixel size, anchored at the top left corners of both rectangles. A negative
// stride works too: RowPixels uses its magnitude, while PixelAt moves towards lower addresses as y
// grows, so the base pointer must then address the row that is highest in memory.
int32_t DrawBufferOnBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                           const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel) {
    if (!pDst || !pSrc || !pDstRect || !pSrcRect || bytesPerPixel <= 0) return 0;
    CopyArea a = CopyArea::Of(*pDstRect, *pSrcRect);
    if (!a.Clip(RowPixels(dstStride, bytesPerPixel), RowPixels(srcStride, bytesPerPixel))) return 0;
    const size_t rowBytes = static_cast<size_t>(a.w) * bytesPerPixel;
    // Rows go one at a time because the strides may differ and may include padding that must not
    // be copied. memmove allows source and destination to overlap within a row.
    for (int32_t y = 0; y < a.h; ++y)
        std::memmove(PixelAt(pDst, dstStride, bytesPerPixel, a.dx, a.dy + y),
                     PixelAt(pSrc, srcStride, bytesPerPixel, a.sx, a.sy + y), rowBytes);
    return 1;
}

int32_t AlphaDrawBufferOnBuffer_ARGB(uint32_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint32_t* pSrc,
                                     const RECT* pSrcRect, int32_t srcStride) {
    if (!pDst || !pSrc || !pDstRect || !pSrcRect) return 0;
    CopyArea a = CopyArea::Of(*pDstRect, *pSrcRect);
    if (!a.Clip(RowPixels(dstStride, 4), RowPixels(srcStride, 4))) return 0;
    for (int32_t y = 0; y < a.h; ++y) {
        uint32_t* d = Pixel32At(pDst, dstStride, a.dx, a.dy + y);
        const uint32_t* s = Pixel32At(pSrc, srcStride, a.sx, a.sy + y);
        // Both pixels are read before the result is stored, and the stored pixel carries the
        // combined alpha, so the output can serve as a layer for further blending.
        for (int32_t x = 0; x < a.w; ++x) d[x] = BlendFloat(d[x], s[x]);
    }
    return 1;
}

// Moves whole pixels by nearest sample and never mixes channels, which is why it can serve any
// pixel size, palette indexes included.
int32_t StretchBufferOnBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc,
                              const RECT* pSrcRect, int32_t srcStride, int32_t bytesPerPixel) {
    if (!pDst || !pSrc || !pDstRect || !pSrcRect || bytesPerPixel <= 0) return 0;
    return ForEachStretched(*pDstRect, RowPixels(dstStride, bytesPerPixel), *pSrcRect,
                            RowPixels(srcStride, bytesPerPixel), [&](int32_t dx, int32_t dy, int32_t sx, int32_t sy) {
                                CopyPixel(PixelAt(pDst, dstStride, bytesPerPixel, dx, dy),
                                          PixelAt(pSrc, srcStride, bytesPerPixel, sx, sy), bytesPerPixel);
                            });
}

// Blends each sampled pixel with BlendInt, whereas the unscaled counterpart uses BlendFloat, so
// the same pair of pixels can come out one step apart.
int32_t AlphaStretchBufferOnBuffer_ARGB(uint32_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint32_t* pSrc,
                                        const RECT* pSrcRect, int32_t srcStride) {
    if (!pDst || !pSrc || !pDstRect || !pSrcRect) return 0;
    return ForEachStretched(*pDstRect, RowPixels(dstStride, 4), *pSrcRect, RowPixels(srcStride, 4),
                            [&](int32_t dx, int32_t dy, int32_t sx, int32_t sy) {
                                uint32_t* d = Pixel32At(pDst, dstStride, dx, dy);
                                *d = BlendInt(*d, *Pixel32At(pSrc, srcStride, sx, sy));
                            });
}

// Edits the rectangles in place. In mode, 0x01 centres horizontally and 0x04 aligns right; 0x10
// centres vertically and 0x40 aligns to the bottom. The centring bit wins if both are set, and no
// bit means left or top. Only left and top move: a source 40 wide centred in 100 adds 30 to
// d.left, leaving 70, and the copy then takes the smaller width, 40.
int32_t GetRectByMode(RECT* pDstRect, RECT* pSrcRect, int32_t stretch, int32_t mode) {
    if (!pDstRect || !pSrcRect) return 0;
    RECT& d = *pDstRect;
    RECT& s = *pSrcRect;
    const int32_t dw = d.right - d.left, dh = d.bottom - d.top;
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    if (!stretch || (dw == sw && dh == sh)) {
        // Aligns the smaller picture inside the larger; the later copy takes
        // the smaller width and height.
        if (mode & 0x01)
            (sw < dw ? d.left : s.left) += (sw < dw ? dw - sw : sw - dw) / 2;
        else if (mode & 0x04)
            (sw < dw ? d.left : s.left) += sw < dw ? dw - sw : sw - dw;
        if (mode & 0x10)
            (sh < dh ? d.top : s.top) += (sh < dh ? dh - sh : sh - dh) / 2;
        else if (mode & 0x40)
            (sh < dh ? d.top : s.top) += sh < dh ? dh - sh : sh - dh;
        return 1;
    }
    // When scaling, either centring bit asks for the aspect ratio to be kept. Without one the
    // destination stays as given and the picture is stretched to fill it.
    if (!(mode & 0x11)) return 1;
    // Empty rectangles have no aspect ratio to keep.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 0;
    // The axis that needs the stronger reduction sets the factor for both, so the picture fits
    // entirely. A 100 x 100 source in a 200 x 100 destination gives f = 1, a size of 100 x 100 and
    // a left shift of 50. Truncation can bring a very thin side to 0: 1000 x 1 into 100 x 100
    // gives height 0, which the scaled drawing then rejects.
    const double f = 1 / std::max(static_cast<double>(sh) / dh, static_cast<double>(sw) / dw);
    const int32_t nw = static_cast<int32_t>(f * sw), nh = static_cast<int32_t>(f * sh);
    d.left += (dw - nw) / 2;
    d.top += (dh - nh) / 2;
    // Right and bottom are derived from the moved left and top, so they must be set after them.
    d.right = d.left + nw;
    d.bottom = d.top + nh;
    return 1;
}

int32_t DrawBuffer(uint8_t* pDst, const RECT* pDstRect, int32_t dstStride, const uint8_t* pSrc, const RECT* pSrcRect,
                   int32_t srcStride, int32_t bytesPerPixel, int32_t stretch, int32_t useAlpha, int32_t mode) {
    if (!pDstRect || !pSrcRect) return 0;
    // GetRectByMode changes what it is given, so it works on copies and the caller's rectangles
    // stay as they were.
    RECT d = *pDstRect, s = *pSrcRect;
    const bool sameSize = d.right - d.left == s.right - s.left && d.bottom - d.top == s.bottom - s.top;
    // Equal sizes take the unscaled path even when stretching is asked for.
    const bool scale = stretch && !sameSize;
    // The result can be ignored: it fails here only for an empty rectangle when scaling, leaves
    // both rectangles unchanged then, and the stretch functions turn them down themselves.
    GetRectByMode(&d, &s, scale ? stretch : 0, mode);
    // Blending needs 32-bit pixels; with another size useAlpha has no effect and pixels are
    // copied. The casts below are used on the blending path alone, and null pixel pointers are
    // caught by the functions called.
    const bool alpha = useAlpha && bytesPerPixel == 4;
    auto* d32 = reinterpret_cast<uint32_t*>(pDst);
    auto* s32 = reinterpret_cast<const uint32_t*>(pSrc);
    if (scale)
        return alpha ? AlphaStretchBufferOnBuffer_ARGB(d32, &d, dstStride, s32, &s, srcStride)
                     : StretchBufferOnBuffer(pDst, &d, dstStride, pSrc, &s, srcStride, bytesPerPixel);
    return alpha ? AlphaDrawBufferOnBuffer_ARGB(d32, &d, dstStride, s32, &s, srcStride)
                 : DrawBufferOnBuffer(pDst, &d, dstStride, pSrc, &s, srcStride, bytesPerPixel);
}

int32_t DrawColorOnBuffer(uint32_t color, uint32_t* pDst, const RECT* pRect, int32_t stride) {
    if (!pDst || !pRect) return 0;
    // Passing the same rectangle as source and destination lets the shared clipping serve a fill,
    // where only one side exists.
    CopyArea a = CopyArea::Of(*pRect, *pRect);
    const int32_t cols = RowPixels(stride, 4);
    if (!a.Clip(cols, cols)) return 0;
    // The colour is stored as it stands, alpha included, without blending.
    for (int32_t y = 0; y < a.h; ++y) std::fill_n(Pixel32At(pDst, stride, a.dx, a.dy + y), a.w, color);
    return 1;
}

// Replaces the destination rather than blending with it. Each pixel takes the colour's RGB
// unchanged, with an alpha scaled by the one-byte mask, so a mask of 0 still writes RGB with alpha
// 0.
int32_t SetAlphaBufferColor_ARGB(uint32_t color, uint32_t* pDst, const RECT* pDstRect, int32_t dstStride,
                                 const uint8_t* pMask, const RECT* pMaskRect, int32_t maskStride) {
    if (!pDst || !pMask || !pDstRect || !pMaskRect) return 0;
    CopyArea a = CopyArea::Of(*pDstRect, *pMaskRect);
    if (!a.Clip(RowPixels(dstStride, 4), RowPixels(maskStride, 1))) return 0;
    const uint32_t alpha = color >> 24, rgb = color & 0xFFFFFF;
    for (int32_t y = 0; y < a.h; ++y) {
        uint32_t* d = Pixel32At(pDst, dstStride, a.dx, a.dy + y);
        const uint8_t* m = PixelAt(pMask, maskStride, 1, a.sx, a.sy + y);
        // The shift divides by 256, not 255, so full alpha under a full mask gives 255 * 255 >> 8
        // = 254.
        for (int32_t x = 0; x < a.w; ++x) d[x] = (((alpha * m[x]) >> 8) << 24) | rgb;
    }
    return 1;
}

}  // extern "C"
