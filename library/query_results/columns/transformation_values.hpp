#pragma once

// What the column transformations share about the values they rewrite: the
// null of each kind, where the non-null rows begin, and int64 arithmetic
// that wraps without undefined behaviour.

#include "records/aggregation/null_values.hpp"
#include "time/wrapping.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace yvo::query::transformation {

template <typename T> constexpr T null_of() noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return null_double;
    else
        return null_int64;
}

inline bool is_null(double v) noexcept
{
    return std::isnan(v);
}
inline bool is_null(std::int64_t v) noexcept
{
    return v == null_int64;
}

// The index of the first non-null value; the size when there is none.
template <typename Values> std::size_t first_non_null(const Values & values) noexcept
{
    std::size_t i = 0;
    while (i < values.size() && is_null(values[i]))
        ++i;
    return i;
}

using yvo::time::detail::wrapping_add;
using yvo::time::detail::wrapping_mul;
using yvo::time::detail::wrapping_sub;

inline double add(double a, double b) noexcept
{
    return a + b;
}
inline std::int64_t add(std::int64_t a, std::int64_t b) noexcept
{
    return wrapping_add(a, b);
}
inline double subtract(double a, double b) noexcept
{
    return a - b;
}
inline std::int64_t subtract(std::int64_t a, std::int64_t b) noexcept
{
    return wrapping_sub(a, b);
}

// Whether a value replaces the extreme of a moving minimum (or, with Max,
// maximum): only when strictly better; a NaN never is.
template <bool Max, typename T> bool beats(T candidate, T current) noexcept
{
    return Max ? candidate > current : candidate < current;
}

// The mean of a window: a double division, or a signed integer division
// truncated toward zero (the count is positive, so it cannot trap).
inline double mean_of(double sum, std::size_t count) noexcept
{
    return sum / static_cast<double>(count);
}
inline std::int64_t mean_of(std::int64_t sum, std::size_t count) noexcept
{
    return sum / static_cast<std::int64_t>(count);
}

// A double written into a column of T: unchanged for doubles; for int64
// truncated toward zero, and null when not finite or outside int64.
template <typename T> T from_double(double v) noexcept
{
    if constexpr (std::is_same_v<T, double>) {
        return v;
    } else {
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return null_int64;
        return static_cast<std::int64_t>(v);
    }
}

} // namespace yvo::query::transformation
