// Integer helpers: divisors, multiples, factorials, bit counts, powers, and the
// fast inverse square root.
#include <norb/numerics.h>

#include <cstring>

namespace {

// 32-bit two's-complement arithmetic without signed overflow.
int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

uint64_t WrappedFactorial(int64_t n) {
    uint64_t product = 1;
    // From 66 on the product holds 64 factors of two, so it stays 0.
    for (int64_t i = 2; i <= n && product != 0; ++i) product *= static_cast<uint64_t>(i);
    return product;
}

// The powers of base around value, in 64 bits so that the step past the last
// 32-bit power cannot overflow (value < 2^31 and base < 2^31 keep it below 2^62).
struct PowerBracket {
    int64_t below;    // largest power strictly below value (1 when value <= 1)
    int64_t atLeast;  // smallest power at least value
};

PowerBracket BracketPower(int32_t value, int32_t base) {
    PowerBracket bracket{1, 1};
    while (bracket.atLeast < value) {
        bracket.below = bracket.atLeast;
        bracket.atLeast *= base;
    }
    return bracket;
}

int32_t FitOrZero(int64_t power) { return power > INT32_MAX ? 0 : static_cast<int32_t>(power); }

}  // namespace

extern "C" {

int32_t calc_gcd(int32_t a, int32_t b) {
    if (a <= 0 || b <= 0) return 1;
    while (a != b) {
        if (a > b) {
            a %= b;
            if (a == 0) return b;
        } else {
            b %= a;
            if (b == 0) return a;
        }
    }
    return a;
}

int32_t calc_gcd_array(const int32_t* values, int32_t count) {
    if (values == nullptr || count <= 0) return 1;
    int32_t result = values[0];
    for (int32_t i = 1; i < count; ++i) result = calc_gcd(result, values[i]);
    return result;
}

int32_t calc_lcm(int32_t a, int32_t b) { return WrapMul(b, a / calc_gcd(a, b)); }

int32_t calc_lcm_array(const int32_t* values, int32_t count) {
    if (values == nullptr || count <= 0) return 1;
    int32_t result = values[0];
    for (int32_t i = 1; i < count; ++i) result = calc_lcm(result, values[i]);
    return result;
}

int64_t Factorial(int32_t n) { return static_cast<int64_t>(WrappedFactorial(n)); }

int64_t calc_combine(int32_t n, int32_t k) {
    const uint64_t numerator = WrappedFactorial(n);
    // n - k in 64 bits: it cannot wrap, and a factorial of 66 or more is 0 anyway.
    const uint64_t denominator = WrappedFactorial(k) * WrappedFactorial(static_cast<int64_t>(n) - k);
    if (denominator == 0) return 0;
    return static_cast<int64_t>(numerator / denominator);
}

int32_t GetOneBitCount(int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    int32_t count = 0;
    while (bits != 0) {
        bits &= bits - 1;
        ++count;
    }
    return count;
}

// A base below 2 has no growing powers to round to, so those bases act like 1.
int32_t IncreaseToPowerOf(int32_t value, int32_t base) {
    if (base < 2) return value;
    return FitOrZero(BracketPower(value, base).atLeast);
}

int32_t DecreaseToPowerOf(int32_t value, int32_t base) {
    if (base < 2) return value;
    return static_cast<int32_t>(BracketPower(value, base).below);
}

int32_t GetNearestPowerOf(int32_t value, int32_t base) {
    if (base < 2) return value;
    const PowerBracket bracket = BracketPower(value, base);
    if (bracket.atLeast - value < value - bracket.below) return FitOrZero(bracket.atLeast);
    return static_cast<int32_t>(bracket.below);
}

float FastInvSqrt(float x) {
    int32_t i;
    std::memcpy(&i, &x, sizeof i);
    // The subtraction wraps for negative x; unsigned keeps it defined.
    const uint32_t bits = 0x5F3759DFu - static_cast<uint32_t>(i >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

}  // extern "C"
