// Stamping a pen image and drawing thick Bresenham lines with a square pen.
#include <norb/core.h>
#include <norb/imaging.h>

#include "imaging/draw_clip.h"

#include <cstring>

namespace {

// Blends a square pen image into a 32-bit buffer, and draws lines by dragging a square of pen
// pixels along a Bresenham path. The stamp clips itself to the buffer and mixes through
// StampPixel. The line clamps its end points first, copies pen bytes without mixing, and can
// report its path through PointSink as packed points.
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Pen pixel s over buffer pixel d at opacity (0..255).
uint32_t StampPixel(uint32_t d, uint32_t s, int32_t opacity) {
    const int32_t dA = static_cast<int32_t>(d >> 24);
    // A fully transparent target takes the pen pixel whole, whatever the opacity. Past this test
    // dA is at least 1, and so is A, which keeps the division by A below defined.
    if (dA == 0) return s;
    const int32_t l = (static_cast<int32_t>(s >> 24) * opacity) >> 8;
    // Union of the two coverages: dA 128 and l 128 give 192. A colour of 0 under a pen colour of
    // 200 then becomes 128 * 200 / 192 = 133.
    const int32_t A = dA + l - l * dA / 255;
    uint32_t out = static_cast<uint32_t>(Clamp255(A)) << 24;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int32_t dc = static_cast<int32_t>((d >> shift) & 0xFF), sc = static_cast<int32_t>((s >> shift) & 0xFF);
        out |= static_cast<uint32_t>(Clamp255(dc + l * (sc - dc) / A)) << shift;
    }
    return out;
}

inline const void* PointValue(int32_t x, int32_t y) {
    // Same layout as PointAt in imaging/gradual_map.cpp reads: x in the low half, y in the high
    // half.
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(x)) |
                                         (static_cast<uintptr_t>(static_cast<uint32_t>(y)) << 32));
}

// Collects line points, dropping one equal to the point added just before.
class PointSink {
public:
    explicit PointSink(CPtrCtrl* pList) : mpList(pList) {}
    void Add(int32_t x, int32_t y) {
        if (!mpList || (mHave && x == mX && y == mY)) return;
        mpList->AddData(PointValue(x, y), -1);
        mHave = true;
        mX = x;
        mY = y;
    }

private:
    CPtrCtrl* mpList;
    // Without this flag a first point at (0, 0) would look like a repeat and be dropped.
    bool mHave = false;
    int32_t mX = 0, mY = 0;
};

}  // namespace

using namespace norb::detail;

extern "C" {

int32_t DrawPointByPen(uint32_t* pDst, int32_t width, int32_t height, int32_t x, int32_t y, const uint32_t* pPen,
                       uint32_t opacity, int32_t penSize, int32_t drawnSize, int32_t penLeft, int32_t penRight,
                       int32_t penTop, int32_t penBottom) {
    if (!pDst || !pPen || width <= 0 || height <= 0 || penSize <= 0) return 0;
    // Only the low byte counts, so an opacity of 256 acts as 0.
    const int32_t alpha = static_cast<int32_t>(opacity & 0xFF);
    const int32_t penX = x - penSize / 2, penY = y - penSize / 2;
    // Each flag picks, for its own side, the full pen edge or the edge of the smaller drawn
    // square. With x 100, penSize 16 and drawnSize 8, the left edge is 92 or 96 and the right edge
    // 108 or 104.
    const int32_t left = penLeft ? penX : x - drawnSize / 2;
    const int32_t right = penRight ? x + (penSize - penSize / 2) : x + (drawnSize + 1) / 2;
    const int32_t top = penTop ? penY : y - drawnSize / 2;
    const int32_t bottom = penBottom ? y + (penSize - penSize / 2) : y + (drawnSize + 1) / 2;
    // Only pixels inside both the buffer and the pen image are stamped.
    const int32_t x0 = std::max({left, 0, penX}), x1 = std::min({right, width, penX + penSize});
    const int32_t y0 = std::max({top, 0, penY}), y1 = std::min({bottom, height, penY + penSize});
    for (int32_t py = y0; py < y1; ++py) {
        uint32_t* d = pDst + static_cast<ptrdiff_t>(py) * width;
        const uint32_t* s = pPen + static_cast<ptrdiff_t>(py - penY) * penSize;
        for (int32_t px = x0; px < x1; ++px) d[px] = StampPixel(d[px], s[px - penX], alpha);
    }
    return 1;
}

int32_t DrawLineOnBuffer(uint8_t* pBuffer, POINT start, POINT end, int32_t width, int32_t height, int32_t stride,
                         int32_t bytesPerPixel, int32_t penWidth, const uint8_t* pPen, CPtrCtrl* pPoints) {
    const int32_t e = std::max(penWidth, 1);
    if (!pBuffer || !pPen || bytesPerPixel <= 0 || width < e || height < e) return 0;
    const int32_t bpp = bytesPerPixel;
    auto fit = [](int32_t v, int32_t hi) { return std::min(std::max(v, 0), hi); };
    // x and y are the top left corner of the pen square, so holding them at most at width - e and
    // height - e keeps the whole square in the buffer.
    int32_t x = fit(start.x, width - e), y = fit(start.y, height - e);
    const int32_t x1 = fit(end.x, width - e), y1 = fit(end.y, height - e);
    auto at = [&](int32_t px, int32_t py) { return PixelAt(pBuffer, stride, bpp, px, py); };
    auto paintRow = [&](int32_t py) { std::memcpy(at(x, py), pPen, static_cast<size_t>(e) * bpp); };
    // A column repeats the first pen pixel, while a row copies e pen pixels at once, so pPen must
    // hold at least e pixels.
    auto paintColumn = [&](int32_t px) {
        for (int32_t k = 0; k < e; ++k) std::memcpy(at(px, y + k), pPen, static_cast<size_t>(bpp));
    };
    PointSink points(pPoints);
    for (int32_t k = 0; k < e; ++k) paintRow(y + k);
    points.Add(x, y);

    const int32_t dx = std::abs(x1 - x), dy = std::abs(y1 - y);
    const int32_t sx = x1 > x ? 1 : -1, sy = y1 > y ? 1 : -1;
    const bool steep = dy > dx;
    const int32_t major = steep ? dy : dx, minor = steep ? dx : dy;
    // With dx 5 and dy 2 the decision starts at -1, and y moves on the second and fourth of the
    // five steps.
    int32_t decision = 2 * minor - major;
    for (int32_t step = 0; step < major; ++step) {
        bool movedX = !steep, movedY = steep;
        if (decision > 0) {
            (steep ? movedX : movedY) = true;
            decision -= 2 * major;
        }
        decision += 2 * minor;
        if (movedX) x += sx;
        if (movedY) y += sy;
        auto column = [&] {
            // After a one-pixel move only the leading edge of the square is new, on the right or
            // left according to sx.
            paintColumn(sx > 0 ? x + e - 1 : x);
            for (int32_t k = 0; k < e; ++k) points.Add(x, y + k);
        };
        auto row = [&] {
            paintRow(sy > 0 ? y + e - 1 : y);
            points.Add(x, y);
        };
        if (steep) {
            if (movedX) column();
            if (movedY) row();
        } else {
            // Row first, so that its point equals the column's first one and PointSink drops the
            // repeat.
            if (movedY) row();
            if (movedX) column();
        }
    }
    return 1;
}

}  // extern "C"
