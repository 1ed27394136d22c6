// Drives every numerics function with arbitrary arguments: each must return
// without a sanitizer report whatever it is given.
#include <norb/numerics.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

namespace {

// Turns the fuzzer's bytes into integers, doubles, points and rectangles and passes them to the
// numerics functions one after another. Results are mostly discarded, as the run looks for faults
// inside the calls and not for wrong answers. Array arguments share one length n, and values made
// early are used again later, so xs and ys serve for smoothing, fitting and as polygon corners.
std::vector<double> Doubles(FuzzedDataProvider& data, size_t count) {
    std::vector<double> values(count);
    for (double& v : values) {
        // Raw bit patterns reach NaN, infinities and subnormals as well.
        const uint64_t bits = data.ConsumeIntegral<uint64_t>();
        __builtin_memcpy(&v, &bits, sizeof v);
        // About half the values become small whole numbers, since random bit patterns would seldom
        // land in that range.
        if (data.ConsumeBool()) v = static_cast<double>(data.ConsumeIntegralInRange<int32_t>(-100, 100));
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const int32_t a = data.ConsumeIntegral<int32_t>();
    const int32_t b = data.ConsumeIntegral<int32_t>();
    // Zero is included, so the functions also meet empty arrays, whose data() may be null.
    const size_t n = data.ConsumeIntegralInRange<size_t>(0, 64);

    std::vector<int32_t> ints(n);
    for (auto& v : ints) v = data.ConsumeIntegral<int32_t>();
    (void)calc_gcd(a, b);
    (void)calc_lcm(a, b);
    (void)calc_gcd_array(ints.data(), static_cast<int32_t>(n));
    (void)calc_lcm_array(ints.data(), static_cast<int32_t>(n));
    (void)Factorial(a);
    (void)calc_combine(a, b);
    (void)GetOneBitCount(a);
    (void)IncreaseToPowerOf(a, b);
    (void)DecreaseToPowerOf(a, b);
    (void)GetNearestPowerOf(a, b);
    (void)FastInvSqrt(data.ConsumeFloatingPoint<float>());

    const std::vector<double> xs = Doubles(data, n), ys = Doubles(data, n);
    std::vector<double> out(n);
    (void)SmoothData(xs.data(), out.data(), static_cast<int32_t>(n), Doubles(data, 1)[0]);
    // The normal matrix grows with the square of the degree; a small one is enough here.
    const int32_t degree = data.ConsumeIntegralInRange<int32_t>(-1, 12);
    // A fit of degree d has d + 1 coefficients: 12 needs 13 places, and -1 gives an empty vector.
    std::vector<double> coefficients(static_cast<size_t>(degree + 1));
    Gauss_PolyFit(static_cast<int32_t>(n), xs.data(), ys.data(), degree, coefficients.data());

    const std::vector<double> extra = Doubles(data, 4);
    (void)GetSuitableDecimalFormatCount(extra[0], data.ConsumeIntegralInRange<int32_t>(-5, 400));
    (void)CompareValueByDecimal(extra[1], extra[2], data.ConsumeIntegral<int32_t>());

    std::vector<POINT> points(n);
    for (auto& p : points) SetPointXY(&p, data.ConsumeIntegral<int32_t>(), data.ConsumeIntegral<int32_t>());
    (void)IsPointInPolygonSides(a, b, points.data(), static_cast<int32_t>(n));
    (void)IsPointInPolygonSides_Double(extra[3], extra[0], xs.data(), ys.data(), static_cast<int32_t>(n));

    RECT r1, r2, r3;
    SetRectXY(&r1, a, b, data.ConsumeIntegral<int32_t>(), data.ConsumeIntegral<int32_t>());
    SetRectXY(&r2, data.ConsumeIntegral<int32_t>(), data.ConsumeIntegral<int32_t>(), data.ConsumeIntegral<int32_t>(),
              data.ConsumeIntegral<int32_t>());
    // r3 gets its first value here, so this call has to come before those that read it.
    BoundRect(&r3, &r1, &r2);
    (void)IsRectEqual(&r1, &r3);
    GetTextRectByDirect(&r1, data.ConsumeIntegral<int32_t>(), data.ConsumeIntegral<int32_t>(),
                        data.ConsumeIntegral<int32_t>(), &r3);
    // Source and target are the same rectangle on purpose of coverage: the function must cope with
    // overwriting its own input.
    GetRelativeRect(&r3, &r3);
    InflatRect(&r3, a, b);
    ScaleRect(&r3, extra[1], extra[2]);
    return 0;
}
