// Decimal helpers for displaying measured values.
#include <norb/numerics.h>

#include <cmath>

#include "numerics/truncate.h"

extern "C" {

int32_t GetSuitableDecimalFormatCount(double value, int32_t maxDecimals) {
    if (maxDecimals <= 0) return 0;
    const double limit = std::pow(10.0, -maxDecimals);
    // Below 10^-323 the limit is 0 and every finite remainder passes it, so the
    // count runs to the maximum; say so without looping up to two billion times.
    if (limit == 0.0 && std::isfinite(value)) return maxDecimals;
    int32_t count = 0;
    for (int32_t i = 0; i < maxDecimals; ++i) {
        // round() is already whole, so it is its own integer part, also beyond 2^63.
        value = std::fabs(value - std::round(value));
        if (!(value >= 0.01 || value >= limit)) break;
        ++count;
        value *= 10.0;
    }
    return count;
}

int32_t CompareValueByDecimal(double first, double second, int32_t decimals) {
    // 10^decimals in 32-bit arithmetic: it wraps from 10 decimals on and is 0
    // from 32 on, where every pair of finite values compares equal.
    uint32_t scale = 1;
    for (int32_t i = 0; i < decimals && i < 32; ++i) scale *= 10;
    const double factor = static_cast<int32_t>(scale);
    const int64_t a = norb::detail::TruncateToInt<int64_t>(std::round(first * factor));
    const int64_t b = norb::detail::TruncateToInt<int64_t>(std::round(second * factor));
    return a != b ? 1 : 0;
}

}  // extern "C"
