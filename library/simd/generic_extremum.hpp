#pragma once

// Extremes of a range of column values that skip nulls and take the first
// of equal extremes: the kernels for value types without a vector body.

#include "simd/extremum_search.hpp"
#include "simd/null_value.hpp"
#include "time/timespec.hpp"

#include <utility>

namespace yvo::simd {

namespace detail {

// A timestamp's magnitude: its distance from the epoch in nanoseconds. (The
// specified pair of the seconds' and the nanoseconds' magnitudes ranks a
// canonical -0.5 s, {-1, 500000000}, as 1.5 s.)
inline unsigned __int128 magnitude(const yvo::timespec & t) noexcept
{
    const __int128 total = static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    return static_cast<unsigned __int128>(total < 0 ? -total : total);
}

// The first non-null element whose key is better than every earlier one's;
// last when the range is empty or all null.
template <class T, class Key, class Better>
const T * first_non_null_extreme(const T * first, const T * last, Key key, Better better) noexcept
{
    const T * best = last;
    for (const T * p = first; p != last; ++p) {
        if (is_null(*p)) continue;
        if (best == last || better(key(*p), key(*best))) best = p;
    }
    return best;
}

} // namespace detail

template <class T> const T * min_generic(const T * first, const T * last) noexcept
{
    return detail::first_non_null_extreme(
        first, last, [](const T & x) -> const T & { return x; }, detail::smaller{});
}

template <class T> const T * max_generic(const T * first, const T * last) noexcept
{
    return detail::first_non_null_extreme(
        first, last, [](const T & x) -> const T & { return x; }, detail::larger{});
}

template <class T> const T * abs_min_generic(const T * first, const T * last) noexcept
{
    return detail::first_non_null_extreme(
        first, last, [](const T & x) { return detail::magnitude(x); }, detail::smaller{});
}

template <class T> const T * abs_max_generic(const T * first, const T * last) noexcept
{
    return detail::first_non_null_extreme(
        first, last, [](const T & x) { return detail::magnitude(x); }, detail::larger{});
}

} // namespace yvo::simd
