// Double to integer conversion with a defined result for every input.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace norb::detail {

// Truncates toward zero. NaN and values outside the range of Int give the lowest
// Int, as the x86 conversion instructions do, so results match what norb
// computes on Windows instead of being undefined.
template <typename Int>
Int TruncateToInt(double value) {
    // Both bounds are powers of two and exact as doubles.
    constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double kHigh = -kLow;
    if (!(value > kLow - 1.0 && value < kHigh)) return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

}  // namespace norb::detail
