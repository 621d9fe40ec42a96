#pragma once

// The double sum, product and sum of squares: the order in which their
// operations are grouped fixes the last bits of the results, so the vector
// and scalar paths share this skeleton (head and tail one at a time, the
// middle in four lanes) and differ only in how they run the middle.

#include "simd/range_split.hpp"

#include <array>
#include <cmath>

namespace yvo::simd::detail {

using double_lanes = std::array<double, 4>;

// middle_sum(first, last) gives the four lane sums of the middle, from +0.0.
template <class MiddleSum>
double sum_by_lanes(const double * first, const double * last, MiddleSum && middle_sum)
{
    const range_split<double> r = split_range(first, last);
    double s = 0.0;
    for (const double * p = r.first; p != r.middle; ++p)
        s = s + *p;
    double_lanes a{0.0, 0.0, 0.0, 0.0};
    if (r.has_middle()) a = middle_sum(r.middle, r.tail);
    for (const double * p = r.tail; p != r.last; ++p)
        s = s + *p;
    return ((a[0] + a[2]) + (a[1] + a[3])) + s;
}

// middle_product(first, last) gives the four lane products, from 1.0.
template <class MiddleProduct>
double product_by_lanes(const double * first, const double * last, MiddleProduct && middle_product)
{
    const range_split<double> r = split_range(first, last);
    double p = 1.0;
    for (const double * x = r.first; x != r.middle; ++x)
        p = p * *x;
    if (r.has_middle()) {
        const double_lanes l = middle_product(r.middle, r.tail);
        p = (((p * l[0]) * l[1]) * l[2]) * l[3];
    }
    for (const double * x = r.tail; x != r.last; ++x)
        p = p * *x;
    return p;
}

// middle_squares(first, last) gives the four lane sums of fused squares,
// from +0.0.
template <class MiddleSquares>
double sum_of_squares_by_lanes(const double * first, const double * last, MiddleSquares && middle_squares)
{
    const range_split<double> r = split_range(first, last);
    double s = 0.0;
    if (!r.has_middle()) {
        // Without a middle the first four squares are rounded on their own
        // before they are added, as the vector body's short path does.
        int rounded = 0;
        for (const double * x = r.first; x != r.last; ++x) {
            if (rounded < 4) {
                s = s + *x * *x;
                ++rounded;
            } else {
                s = std::fma(*x, *x, s);
            }
        }
        return s;
    }
    for (const double * x = r.first; x != r.middle; ++x)
        s = std::fma(*x, *x, s);
    const double_lanes q = middle_squares(r.middle, r.tail);
    s = (((s + q[0]) + q[1]) + q[2]) + q[3];
    for (const double * x = r.tail; x != r.last; ++x)
        s = std::fma(*x, *x, s);
    return s;
}

} // namespace yvo::simd::detail
