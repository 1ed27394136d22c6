// Numerics and geometry: integer helpers, smoothing and fitting of sample
// series, rectangles and point-in-polygon tests. docs/NUMERICS.md lists what
// every function returns for the unusual inputs.
#pragma once

#include <norb/types.h>

extern "C" {

// ---------------------------------------------------------------- integer helpers
// No state, no failure reporting. 32-bit results wrap like 32-bit two's-complement
// arithmetic, 64-bit results like 64-bit arithmetic.

// Greatest common divisor by Euclid's remainders; 1 when a <= 0 or b <= 0.
NORB_API int32_t calc_gcd(int32_t a, int32_t b);
// values[0] folded with every further value by calc_gcd; 1 for count <= 0 or null
// values; values[0] itself for count 1.
NORB_API int32_t calc_gcd_array(const int32_t* values, int32_t count);
// b * (a / calc_gcd(a, b)), wrapping: so a * b when either is <= 0.
NORB_API int32_t calc_lcm(int32_t a, int32_t b);
// values[0], then result = v * (result / calc_gcd(result, v)) for each further v;
// 1 for count <= 0 or null values.
NORB_API int32_t calc_lcm_array(const int32_t* values, int32_t count);
// 1 * 2 * ... * n, wrapping (exact up to 20, 0 from 66 on); 1 for n <= 0.
NORB_API int64_t Factorial(int32_t n);
// n! / (k! * (n - k)!) on wrapped 64-bit factorials divided as unsigned numbers
// (exact while n <= 20); 0 when the wrapped denominator is 0.
NORB_API int64_t calc_combine(int32_t n, int32_t k);
// Number of set bits in the 32-bit pattern of value.
NORB_API int32_t GetOneBitCount(int32_t value);
// Smallest power of base that is at least value (1 for value <= 1). A base below
// 2 returns value; 0 when that power does not fit in 32 bits.
NORB_API int32_t IncreaseToPowerOf(int32_t value, int32_t base);
// Largest power of base strictly below value (8, base 2 gives 4; 1 for value <= 1).
// A base below 2 returns value.
NORB_API int32_t DecreaseToPowerOf(int32_t value, int32_t base);
// The nearer of the powers around value, a tie going to the lower one. A base below
// 2 returns value; 0 when the nearer power does not fit in 32 bits.
NORB_API int32_t GetNearestPowerOf(int32_t value, int32_t base);
// Approximate 1 / sqrt(x) (bit trick plus one Newton step), within 0.2 % for
// positive normal x.
NORB_API float FastInvSqrt(float x);

// ---------------------------------------------------------------- data smoothing

// Keeps the longest steady stretch of input, bridges unsteady stretches with
// straight lines and continues unsteady ends. Returns 1 when a steady stretch was
// found and at most count / 3 samples were replaced, else 0. With fewer than 3
// samples, null arrays or no steady stretch the output is not touched; otherwise
// all count outputs are written. Input and output must not overlap.
NORB_API int32_t SmoothData(const double* input, double* output, int32_t count, double jumpLimit);

// ---------------------------------------------------------------- polynomial fit

// Least-squares polynomial of the given degree through (x[i], y[i]), i < count:
// coefficients[k] (degree + 1 of them) multiplies x^k. A singular system (fewer
// distinct x values than degree + 1, no points, null x or y) gives non-finite
// coefficients. Nothing is written for a negative degree or null coefficients.
NORB_API void Gauss_PolyFit(int32_t count, const double* x, const double* y, int32_t degree, double* coefficients);

// How many decimals (0 to maxDecimals) value needs for display: a digit counts
// while the remaining fraction is at least 0.01 or at least 10^-maxDecimals.
NORB_API int32_t GetSuitableDecimalFormatCount(double value, int32_t maxDecimals);
// 1 when first and second differ once rounded to decimals places, else 0.
NORB_API int32_t CompareValueByDecimal(double first, double second, int32_t decimals);

// ---------------------------------------------------------------- geometry
// Rectangles are left, top, right, bottom with right and bottom one past the
// last column and row. Integer sums wrap. Null record pointers do nothing.

// (x, y).
NORB_API void SetPointXY(POINT* p, int32_t x, int32_t y);
// (x, y, x + width, y + height).
NORB_API void SetRectXY(RECT* r, int32_t x, int32_t y, int32_t width, int32_t height);
// The same size at the origin; in and out may be the same record.
NORB_API void GetRelativeRect(const RECT* in, RECT* out);
// Left and right times xFactor, top and bottom times yFactor, truncated toward
// zero; a product that is not finite or outside 32 bits becomes INT32_MIN.
NORB_API void ScaleRect(RECT* r, double xFactor, double yFactor);
// Moves the rectangle by dx, dy; its size does not change.
NORB_API void InflatRect(RECT* r, int32_t dx, int32_t dy);
// 1 when all four coordinates are equal; 0 otherwise or when either is null.
NORB_API int32_t IsRectEqual(const RECT* a, const RECT* b);
// The intersection of a and b; an empty one collapses onto its right or bottom
// edge. out may be a or b.
NORB_API void BoundRect(RECT* out, const RECT* a, const RECT* b);
// A width x height box placed inside bounds and clipped to it; written to out when
// out is not null. Flags are the DrawText alignment bits: 1 centre, else 2 right;
// 4 centre vertically, else 8 bottom.
NORB_API void GetTextRectByDirect(const RECT* bounds, int32_t width, int32_t height, int32_t flags, RECT* out);
// 1 inside, 0 on the boundary, -1 outside (also for fewer than 3 vertices or null
// vertices). Edge crossings are truncated to whole numbers.
NORB_API int32_t IsPointInPolygonSides(int32_t x, int32_t y, const POINT* vertices, int32_t count);
// As IsPointInPolygonSides for double coordinates; a point within 0.5 of a
// crossing counts as on the boundary, horizontal edges are not tested.
NORB_API int32_t IsPointInPolygonSides_Double(double x, double y, const double* xs, const double* ys, int32_t count);
}
