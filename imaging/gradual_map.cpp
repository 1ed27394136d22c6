// Soft-edged lines, polylines and discs drawn into 8-bit intensity maps; every
// pixel keeps the largest value any shape gives it.
//
// Shapes whose formulas would divide by zero draw nothing: a segment of zero
// length, a polyline whose points all coincide, and the pixels of a line or
// disc where the radius is zero or negative.
#include <norb/core.h>
#include <norb/imaging.h>

#include <algorithm>
#include <cmath>

namespace {

// Draws soft-edged shapes into a byte map: a tapering line as a filled quadrilateral, a polyline
// as such lines with a disc at each point, and a list of separate discs. List points are unpacked
// by PointAt. Pixels reach the map through Combine, which keeps the larger value, so the order of
// drawing does not change the result. A strength of 1 is full scale: the value is 255 times the
// strength on the axis or centre and half of that at the radius. Nothing here clears the map, so
// what it already holds takes part in the maximum.
struct Point {
    double x, y;
};

Point PointAt(CPtrCtrl* pPoints, int32_t index) {
    // The list entry is not an address but a packed point: the low 32 bits are x and the high 32
    // bits y, both unsigned. 0x0000000500000003 gives x 3, y 5.
    const auto v = reinterpret_cast<uintptr_t>(pPoints->GetAt(index));
    return {static_cast<double>(static_cast<uint32_t>(v)),
            static_cast<double>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32))};
}

// v rounded to the nearest integer, held inside [lo, hi] first so that huge
// values stay representable.
int32_t RoundIn(double v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::lround(std::min(std::max(v, static_cast<double>(lo)), static_cast<double>(hi))));
}

inline void Combine(uint8_t* pMap, int32_t width, int32_t c, int32_t r, double value) {
    // The negated test sends not-a-number to 0 along with negative values, and a 0 never changes
    // the map. Fractions are cut off, so 191.25 is stored as 191.
    const int32_t v = !(value > 0) ? 0 : value >= 255 ? 255 : static_cast<int32_t>(value);
    uint8_t& p = pMap[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)];
    if (v > p) p = static_cast<uint8_t>(v);
}

// Formula f(R, d, v) over the disc's bounding box where d - R <= slack.
template <class Value>
void DrawDisc(int32_t width, int32_t height, double x, double y, double R, double slack, uint8_t* pMap, Value f) {
    if (!(R > 0)) return;
    // The start may be clamped to one past the map and the end to one before it, which leaves the
    // loops empty for a disc wholly outside. With height 100 and y - R at 120, r0 is 100 and r1 is
    // 99.
    const int32_t r0 = RoundIn(y - R, 0, height), r1 = RoundIn(y + R, -1, height - 1);
    const int32_t c0 = RoundIn(x - R, 0, width), c1 = RoundIn(x + R, -1, width - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            const double d = std::hypot(c - x, r - y);
            if (d - R <= slack) Combine(pMap, width, c, r, f(d));
        }
}

void JointDisc(int32_t width, int32_t height, Point p, double R, double v, uint8_t* pMap) {
    // Same falloff as DrawGradualLine, so joints blend into the segments. With R 10 and v 1 the
    // centre gets 255, the radius 127, and d 10.5, the last distance the slack lets in, 121.
    DrawDisc(width, height, p.x, p.y, R, 0.5, pMap, [&](double d) { return ((R - d) / R + 1) * v * 127.5; });
}

bool Finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

extern "C" {

void DrawGradualLine(int32_t width, int32_t height, double x0, double y0, double x1, double y1, double r0, double r1,
                     double s0, double s1, uint8_t* pMap) {
    if (!pMap || width <= 0 || height <= 0 || !Finite({x0, y0, x1, y1, r0, r1, s0, s1})) return;
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (!(length > 0)) return;
    const double theta = std::atan2(y1 - y0, x1 - x0);
    const double ux = std::cos(theta), uy = std::sin(theta);  // along the segment
    const double nx = -uy, ny = ux;                           // its normal
    // The corners go round the shape in order, offset by r0 at the start and r1 at the end, so
    // each one and its successor form an edge.
    const Point corner[4] = {{x0 + r0 * nx, y0 + r0 * ny},
                             {x1 + r1 * nx, y1 + r1 * ny},
                             {x1 - r1 * nx, y1 - r1 * ny},
                             {x0 - r0 * nx, y0 - r0 * ny}};
    double top = corner[0].y, bottom = corner[0].y;
    for (const Point& p : corner) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const double strongest = std::max(s0, s1);
    const int32_t rowFirst = RoundIn(top, 0, height), rowLast = RoundIn(bottom, -1, height - 1);
    for (int32_t r = rowFirst; r <= rowLast; ++r) {
        // Where this row crosses the quadrilateral's edges.
        double xl = HUGE_VAL, xr = -HUGE_VAL;
        for (int e = 0; e < 4; ++e) {
            const Point& a = corner[e];
            const Point& b = corner[(e + 1) % 4];
            if (r < std::min(a.y, b.y) || r > std::max(a.y, b.y)) continue;
            // A level edge has no single crossing and would divide by zero below, so both of its
            // ends widen the span.
            if (a.y == b.y) {
                xl = std::min({xl, a.x, b.x});
                xr = std::max({xr, a.x, b.x});
            } else {
                const double x = a.x + (r - a.y) * (b.x - a.x) / (b.y - a.y);
                xl = std::min(xl, x);
                xr = std::max(xr, x);
            }
        }
        // Rounding can admit a row just outside the shape: a top of 4.4 starts at row 4, which
        // crosses no edge.
        if (xl > xr) continue;
        // The span is widened by half a pixel each way and clamped before the cast. Crossings at
        // 3.2 and 7.9 fill columns 3 to 8.
        const int32_t c0 =
            static_cast<int32_t>(std::ceil(std::min(std::max(xl - 0.5, 0.0), static_cast<double>(width))));
        const int32_t c1 =
            static_cast<int32_t>(std::floor(std::min(std::max(xr + 0.5, -1.0), static_cast<double>(width - 1))));
        for (int32_t c = c0; c <= c1; ++c) {
            const double px = c - x0, py = r - y0;
            const double d = std::fabs(px * nx + py * ny);
            // Distance along the segment as a share of its length. The absolute value mirrors
            // pixels just before the start, and the half-pixel margin can take t slightly past 1.
            const double t = std::fabs(px * ux + py * uy) / length;
            const double R = r0 + t * (r1 - r0);
            const double v = s0 + t * (s1 - s0);
            if (!(R > 0) || d - R >= 0.5) continue;
            const double F = (v + (R - d) / R * v) * 0.5;
            // Past the end, t extrapolates the strength, so the result is capped at the stronger
            // of the two ends.
            Combine(pMap, width, c, r, std::trunc(255 * std::min(std::max(F, 0.0), strongest)));
        }
    }
}

void DrawGradualMultiLine(int32_t width, int32_t height, CPtrCtrl* pPoints, double r0, double r1, double s0, double s1,
                          uint8_t* pMap) {
    if (!pMap || !pPoints || width <= 0 || height <= 0) return;
    const int32_t k = pPoints->GetCount();
    if (k < 2) return;
    double total = 0;
    for (int32_t i = 1; i < k; ++i) {
        const Point a = PointAt(pPoints, i - 1), b = PointAt(pPoints, i);
        total += std::hypot(b.x - a.x, b.y - a.y);
    }
    if (!(total > 0)) return;
    // Radius and strength change with distance travelled, not with point number, which is why the
    // total is measured first. Segments of 30 and 10 with radii 4 to 8 give 4, 7 and 8 at the
    // points.
    const double radiusRate = (r1 - r0) / total, strengthRate = (s1 - s0) / total;
    double R = r0, v = s0;
    Point prev = PointAt(pPoints, 0);
    JointDisc(width, height, prev, R, v, pMap);
    for (int32_t i = 1; i < k; ++i) {
        const Point p = PointAt(pPoints, i);
        const double length = std::hypot(p.x - prev.x, p.y - prev.y);
        const double R2 = R + length * radiusRate, v2 = v + length * strengthRate;
        DrawGradualLine(width, height, prev.x, prev.y, p.x, p.y, R, R2, v, v2, pMap);
        JointDisc(width, height, p, R2, v2, pMap);
        R = R2;
        v = v2;
        prev = p;
    }
}

void DrawGradualPointList(int32_t width, int32_t height, CPtrCtrl* pPoints, double r0, double r1, double s0, double s1,
                          uint8_t* pMap) {
    if (!pMap || !pPoints || width <= 0 || height <= 0) return;
    const int32_t k = pPoints->GetCount();
    for (int32_t i = 0; i < k; ++i) {
        const Point p = PointAt(pPoints, i);
        // Here the change goes by index and stops one step before r1 and s1: four points from
        // radius 2 to 10 get 2, 4, 6 and 8.
        const double R = r0 + i * (r1 - r0) / k, v = s0 + i * (s1 - s0) / k;
        DrawDisc(width, height, p.x, p.y, R, 0, pMap, [&](double d) { return ((R - d) / R * v + v) * 127.5; });
    }
}

}  // extern "C"
