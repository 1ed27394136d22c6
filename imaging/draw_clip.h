// Addressing and clipping shared by the drawing functions.
#pragma once

#include <norb/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace norb::detail {

// Pixels that one row of the given stride can hold.
inline int32_t RowPixels(int32_t stride, int32_t bytesPerPixel) {
    return static_cast<int32_t>(std::abs(static_cast<int64_t>(stride)) / bytesPerPixel);
}

template <class P>
inline P* PixelAt(P* base, int32_t stride, int32_t bytesPerPixel, int32_t x, int32_t y) {
    return base + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}

template <class P>
inline P* Pixel32At(P* base, int32_t stride, int32_t x, int32_t y) {
    using Byte = std::conditional_t<std::is_const_v<P>, const uint8_t, uint8_t>;
    return reinterpret_cast<P*>(PixelAt(reinterpret_cast<Byte*>(base), stride, 4, x, y));
}

// An unscaled copy of w x h pixels from (sx, sy) to (dx, dy).
struct CopyArea {
    int32_t dx, dy, sx, sy, w, h;

    // Over the smaller of the two rectangles' widths and heights.
    static CopyArea Of(const RECT& d, const RECT& s) {
        return {d.left,
                d.top,
                s.left,
                s.top,
                std::min(s.right - s.left, d.right - d.left),
                std::min(s.bottom - s.top, d.bottom - d.top)};
    }

    // Drops what lies left of column 0, above row 0 or past the given row
    // widths on either side; false when nothing is left.
    bool Clip(int32_t dstCols, int32_t srcCols) {
        const int64_t skipX = std::max<int64_t>({0, -static_cast<int64_t>(dx), -static_cast<int64_t>(sx)});
        const int64_t skipY = std::max<int64_t>({0, -static_cast<int64_t>(dy), -static_cast<int64_t>(sy)});
        const int64_t nw = std::min<int64_t>({w - skipX, dstCols - (dx + skipX), srcCols - (sx + skipX)});
        const int64_t nh = h - skipY;
        if (nw <= 0 || nh <= 0) return false;
        dx = static_cast<int32_t>(dx + skipX);
        sx = static_cast<int32_t>(sx + skipX);
        dy = static_cast<int32_t>(dy + skipY);
        sy = static_cast<int32_t>(sy + skipY);
        w = static_cast<int32_t>(nw);
        h = static_cast<int32_t>(nh);
        return true;
    }
};

}  // namespace norb::detail
