#pragma once

// int64 quantities that cannot be negative (sums of squares and of absolute
// values, spreads, absolute changes) and products saturate instead of
// wrapping: a wrapped magnitude would read as a small or negative number. The
// low end stops one above the smallest value, which stands for NULL.

#include <cstdint>
#include <limits>

namespace yvo::aggregation {

constexpr std::int64_t saturate_int64(__int128 v) noexcept
{
    constexpr auto high = std::numeric_limits<std::int64_t>::max();
    constexpr auto low = std::numeric_limits<std::int64_t>::min() + 1;
    if (v > high) return high;
    if (v < low) return low;
    return static_cast<std::int64_t>(v);
}

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept
{
    return saturate_int64(static_cast<__int128>(a) + b);
}

constexpr std::int64_t saturating_mul(std::int64_t a, std::int64_t b) noexcept
{
    return saturate_int64(static_cast<__int128>(a) * b);
}

// |a - b| without overflow, saturated.
constexpr std::int64_t saturating_distance(std::int64_t a, std::int64_t b) noexcept
{
    const __int128 d = static_cast<__int128>(a) - b;
    return saturate_int64(d < 0 ? -d : d);
}

// Two's-complement wrap, for the plain sums whose wrap is part of their
// definition.
constexpr std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

} // namespace yvo::aggregation
