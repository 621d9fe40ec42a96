#pragma once

// Whether two doubles differ by at most one machine epsilon relative to the
// smaller magnitude: infinities equal only infinities of their sign, values of
// opposite signs differ unless one is zero, and magnitudes below the smallest
// normal double count as that smallest normal. Neither value may be NaN.

#include <algorithm>
#include <cmath>
#include <limits>

namespace yvo {

inline bool within_relative_epsilon(double a, double b) noexcept
{
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double smallest_normal = std::numeric_limits<double>::min();
    if (std::fabs(b) > largest) return std::fabs(a) > largest && (a < 0) == (b < 0);
    if (std::fabs(a) > largest) return false;
    if ((a < 0) != (b < 0) && a != 0.0 && b != 0.0) return false;
    const double x = std::max(std::fabs(a), smallest_normal);
    const double y = std::max(std::fabs(b), smallest_normal);
    return std::max(std::fabs((x - y) / x), std::fabs((x - y) / y)) <= std::numeric_limits<double>::epsilon();
}

} // namespace yvo
