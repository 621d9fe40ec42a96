#pragma once

// What counts as null in the value arrays of columns.

#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <cstdint>
#include <limits>

namespace yvo::simd {

inline constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

constexpr bool is_null(std::int64_t x) noexcept
{
    return x == int64_null;
}

// Any NaN, whatever its payload.
constexpr bool is_null(double x) noexcept
{
    return x != x;
}

// Both fields at the smallest value; one of them alone is an ordinary value.
constexpr bool is_null(const yvo::timespec & t) noexcept
{
    return t.tv_sec == int64_null && t.tv_nsec == int64_null;
}

// No first byte, or no bytes at all.
inline bool is_null(const yvo::slice & s) noexcept
{
    return s.begin() == nullptr || s.begin() == s.end();
}

namespace detail {

template <class T> bool any_null(const T * first, const T * last) noexcept
{
    for (; first != last; ++first) {
        if (is_null(*first)) return true;
    }
    return false;
}

template <class T> std::uint64_t null_count(const T * first, const T * last) noexcept
{
    std::uint64_t count = 0;
    for (; first != last; ++first)
        count += is_null(*first) ? 1 : 0;
    return count;
}

} // namespace detail

} // namespace yvo::simd
