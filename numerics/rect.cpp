// Point and rectangle helpers.
#include <norb/numerics.h>

#include <algorithm>

#include "numerics/truncate.h"

namespace {

// 32-bit two's-complement sums and differences without signed overflow.
int32_t WrapAdd(int32_t a, int32_t b) {
    // Unsigned addition wraps modulo 2^32, so 2147483647 + 1 gives -2147483648 where a signed sum
    // would be undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// An empty rectangle keeps zero width or height at its right or bottom edge.
void CollapseEmpty(RECT& r) {
    if (r.left > r.right) r.left = r.right;
    if (r.top > r.bottom) r.top = r.bottom;
}

// Where a span of size starts between low and high: centred, at the far end, or at low.
int32_t AlignedStart(int32_t low, int32_t high, int32_t size, bool centred, bool atFarEnd) {
    // Centring wins when both flags are set. With low 10, high 110 and size 40 the start is 10 +
    // (100 - 40) / 2 = 40; size 120 gives 10 - 10 = 0, before low, so the caller has to clip.
    if (centred) return WrapAdd(low, WrapSub(WrapSub(high, low), size) / 2);
    if (atFarEnd) return WrapSub(high, size);
    return low;
}

}  // namespace

extern "C" {

void SetPointXY(POINT* p, int32_t x, int32_t y) {
    if (p == nullptr) return;
    p->x = x;
    p->y = y;
}

void SetRectXY(RECT* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (r == nullptr) return;
    r->left = x;
    r->top = y;
    r->right = WrapAdd(x, width);
    r->bottom = WrapAdd(y, height);
}

void GetRelativeRect(const RECT* in, RECT* out) {
    if (in == nullptr || out == nullptr) return;
    // The result is complete before out is written, so in and out may be the same rectangle.
    const RECT sized{0, 0, WrapSub(in->right, in->left), WrapSub(in->bottom, in->top)};
    *out = sized;
}

void ScaleRect(RECT* r, double xFactor, double yFactor) {
    if (r == nullptr) return;
    using norb::detail::TruncateToInt;
    // Edges are truncated separately, so the width can round differently from the edges: 3 and 6
    // at factor 0.5 become 1 and 3, width 2.
    r->left = TruncateToInt<int32_t>(r->left * xFactor);
    r->right = TruncateToInt<int32_t>(r->right * xFactor);
    r->top = TruncateToInt<int32_t>(r->top * yFactor);
    r->bottom = TruncateToInt<int32_t>(r->bottom * yFactor);
}

void InflatRect(RECT* r, int32_t dx, int32_t dy) {
    if (r == nullptr) return;
    // Opposite edges get the same delta, so the rectangle moves and keeps its size: 10..30 with dx
    // 5 becomes 15..35.
    r->left = WrapAdd(r->left, dx);
    r->right = WrapAdd(r->right, dx);
    r->top = WrapAdd(r->top, dy);
    r->bottom = WrapAdd(r->bottom, dy);
}

int32_t IsRectEqual(const RECT* a, const RECT* b) {
    // Two null pointers also count as unequal.
    if (a == nullptr || b == nullptr) return 0;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

void BoundRect(RECT* out, const RECT* a, const RECT* b) {
    if (out == nullptr || a == nullptr || b == nullptr) return;
    // The overlap of a and b. Disjoint spans cross over: 0..10 and 20..30 give left 20, right 10,
    // which collapses to 10..10.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    CollapseEmpty(r);
    *out = r;
}

void GetTextRectByDirect(const RECT* bounds, int32_t width, int32_t height, int32_t flags, RECT* out) {
    if (bounds == nullptr || out == nullptr) return;
    RECT r;
    // Bits 0x1 and 0x2 centre or right-align; 0x4 and 0x8 do the same vertically, with bottom as
    // the far end.
    r.left = AlignedStart(bounds->left, bounds->right, width, flags & 0x1, flags & 0x2);
    r.right = WrapAdd(r.left, width);
    r.top = AlignedStart(bounds->top, bounds->bottom, height, flags & 0x4, flags & 0x8);
    r.bottom = WrapAdd(r.top, height);

    // Clipping cuts what overhangs: a centred 0..120 within 10..110 becomes 10..110.
    r.left = std::max(r.left, bounds->left);
    r.top = std::max(r.top, bounds->top);
    r.right = std::min(r.right, bounds->right);
    r.bottom = std::min(r.bottom, bounds->bottom);
    CollapseEmpty(r);
    *out = r;
}

}  // extern "C"
