#pragma once

// When two prices (or sizes) count as one: a relative difference of at most
// one machine epsilon, two NaNs being equal and a NaN never equal to a number.

#include "language/parse/order_book_keywords.hpp"

#include <boost/math/special_functions/relative_difference.hpp>

#include <cfloat>
#include <cmath>

namespace yvo::finance {

inline bool same_price_level(double a, double b) noexcept
{
    const bool a_nan = std::isnan(a);
    const bool b_nan = std::isnan(b);
    if (a_nan || b_nan) return a_nan && b_nan;
    return boost::math::relative_difference(a, b) <= DBL_EPSILON;
}

// Ascending with NaN after every number; two NaNs tie. Keeps the book
// orderings strict weak orderings whatever prices a feed stores.
inline int compare_nan_last(double a, double b) noexcept
{
    const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
    if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The book order of prices on a side: the best first (the highest bid, the
// lowest ask), NaN after every number.
template <order_side Side> int compare_side_prices(double a, double b) noexcept
{
    const int ascending = compare_nan_last(a, b);
    if constexpr (Side == order_side::buy) {
        if (!std::isnan(a) && !std::isnan(b)) return -ascending;
    }
    return ascending;
}

} // namespace yvo::finance
