#pragma once

#include <cstdint>

// Two's-complement arithmetic on signed 64-bit values without undefined
// behaviour: the time operators keep their documented results for every
// input, and values far outside the calendar simply wrap instead of letting
// the compiler assume they never occur.
namespace yvo::time::detail {

constexpr std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

constexpr std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

constexpr std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// |v| for every value, INT64_MIN included.
constexpr std::uint64_t magnitude(std::int64_t v) noexcept
{
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Quotient rounded toward minus infinity (divisor > 0).
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Remainder of floor_div, in [0, b) (divisor > 0).
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace yvo::time::detail

namespace yvo::time {

// Nanoseconds per second for 128-bit arithmetic, where sums and products of
// whole timestamps cannot overflow.
inline constexpr __int128 wide_ns_per_s = 1'000'000'000;

} // namespace yvo::time
