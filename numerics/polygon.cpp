// Point-in-polygon tests by counting edge crossings to the right of the point.
#include <norb/numerics.h>

#include <cmath>

namespace {

// (y - yi) * (xprev - xi) / (yprev - yi) + xi, the division truncating toward
// zero. The edge straddles y, so |y - yi| <= |yprev - yi| and the crossing lies
// between xi and xprev; working on magnitudes in 64 bits keeps every
// intermediate exact, which gives the 32-bit result wherever 32-bit arithmetic
// does not overflow.
int64_t CrossingX(int64_t y, int64_t xi, int64_t yi, int64_t xprev, int64_t yprev) {
    const int64_t dy = y - yi, dx = xprev - xi, span = yprev - yi;
    const uint64_t magnitude = static_cast<uint64_t>(dy < 0 ? -dy : dy) * static_cast<uint64_t>(dx < 0 ? -dx : dx) /
                               static_cast<uint64_t>(span < 0 ? -span : span);
    const bool negative = ((dy < 0) != (dx < 0)) != (span < 0);
    const int64_t offset = static_cast<int64_t>(magnitude);
    return xi + (negative ? -offset : offset);
}

}  // namespace

extern "C" {

int32_t IsPointInPolygonSides(int32_t x, int32_t y, const POINT* vertices, int32_t count) {
    if (vertices == nullptr || count < 3) return -1;
    bool inside = false;
    for (int32_t i = 0, prev = count - 1; i < count; prev = i++) {
        const int64_t xi = vertices[i].x, yi = vertices[i].y;
        const int64_t xp = vertices[prev].x, yp = vertices[prev].y;
        if (yi == yp) {
            const int64_t lo = xi < xp ? xi : xp, hi = xi < xp ? xp : xi;
            if (y == yi && x >= lo && x <= hi) return 0;
        } else if ((yi > y) != (yp > y)) {
            const int64_t crossing = CrossingX(y, xi, yi, xp, yp);
            if (x == crossing) return 0;
            if (x < crossing) inside = !inside;
        }
    }
    return inside ? 1 : -1;
}

int32_t IsPointInPolygonSides_Double(double x, double y, const double* xs, const double* ys, int32_t count) {
    if (xs == nullptr || ys == nullptr || count < 3) return -1;
    bool inside = false;
    for (int32_t i = 0, prev = count - 1; i < count; prev = i++) {
        if ((ys[i] > y) == (ys[prev] > y)) continue;
        const double crossing = (xs[prev] - xs[i]) * (y - ys[i]) / (ys[prev] - ys[i]) + xs[i];
        if (std::fabs(x - crossing) < 0.5) return 0;
        if (x < crossing) inside = !inside;
    }
    return inside ? 1 : -1;
}

}  // extern "C"
