#pragma once

// The value that stands for "no value" in each kind that aggregates carry:
// NaN for doubles, the smallest 64-bit value for integers, both fields at the
// smallest value for timestamps, a null pointer for shared values.

#include "time/timespec.hpp"

#include <cstdint>
#include <limits>
#include <memory>

namespace yvo::aggregation {

template <typename T> struct null_of
{
    static T value() noexcept { return T{}; }
};

template <> struct null_of<double>
{
    static constexpr double value() noexcept { return std::numeric_limits<double>::quiet_NaN(); }
};

template <> struct null_of<std::int64_t>
{
    static constexpr std::int64_t value() noexcept { return std::numeric_limits<std::int64_t>::min(); }
};

template <> struct null_of<yvo::timespec>
{
    static constexpr yvo::timespec value() noexcept { return yvo::timespec::null(); }
};

template <typename T> T null_value() noexcept
{
    return null_of<T>::value();
}

} // namespace yvo::aggregation

namespace yvo::query {

// The null values of result columns, for code that names them directly.
inline constexpr std::int64_t null_int64 = std::numeric_limits<std::int64_t>::min();
inline constexpr double null_double = std::numeric_limits<double>::quiet_NaN();

} // namespace yvo::query
