#pragma once

// The correctly rounded sum of doubles, by a road of its own: the list of
// non-overlapping partial sums that error-free additions keep (Shewchuk),
// added from the largest, with the half-way case settled by the next
// partial. The judge of sums that must be exact sums rounded once. Its
// running additions must not overflow: the values it is given must stay
// below 2^1000 in magnitude (fewer than 2^23 of them).

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace correctly_rounded {

inline double sum(const std::vector<double> & values)
{
    std::vector<double> partials;
    for (double x : values) {
        std::size_t kept = 0;
        for (double y : partials) {
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            const double high = x + y;
            const double low = y - (high - x);
            if (low != 0.0) partials[kept++] = low;
            x = high;
        }
        partials.resize(kept);
        partials.push_back(x);
    }
    std::size_t n = partials.size();
    if (n == 0) return 0.0;
    double high = partials[--n];
    double low = 0.0;
    while (n > 0) {
        const double x = high;
        const double y = partials[--n];
        high = x + y;
        low = y - (high - x);
        if (low != 0.0) break;
    }
    if (n > 0 && ((low < 0 && partials[n - 1] < 0) || (low > 0 && partials[n - 1] > 0))) {
        const double y = low * 2;
        const double x = high + y;
        if (y == x - high) high = x;
    }
    return high;
}

} // namespace correctly_rounded
