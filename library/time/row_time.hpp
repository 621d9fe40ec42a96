#pragma once

// The arithmetic of row times in time-series tables, shared by the push, the
// readers and the checks so that all of them cut the same shards. A row lives
// in the shard whose start (milliseconds since the epoch, a multiple of the
// shard size) is the latest one at or before it, at an offset in nanoseconds
// from that start. Every quotient is floored: a time before 1970 falls into
// the shard that holds it, and times built back from shards are canonical
// (0 <= tv_nsec < 1 000 000 000). Sums and products are taken in 128 bits,
// so no input overflows; results that leave 64 bits saturate.

#include "time/timespec.hpp"

#include <cstdint>
#include <limits>

namespace yvo::time {

using wide_ns = __int128;

inline constexpr std::int64_t ns_per_ms = 1'000'000;
inline constexpr std::int64_t ns_per_s = 1'000'000'000;
inline constexpr std::int64_t ms_per_s = 1000;

namespace detail {

constexpr wide_ns wide_floor_div(wide_ns a, wide_ns b) noexcept
{
    // Row times and shard sizes nearly always fit 64 bits, where division is
    // one instruction instead of a library call: it runs for every row.
    constexpr wide_ns low = std::numeric_limits<std::int64_t>::min();
    constexpr wide_ns high = std::numeric_limits<std::int64_t>::max();
    if (a > low && a <= high && b > 0 && b <= high) {
        const auto x = static_cast<std::int64_t>(a);
        const auto y = static_cast<std::int64_t>(b);
        const std::int64_t q = x / y;
        return (x % y != 0 && x < 0) ? q - 1 : q;
    }
    const wide_ns q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr std::int64_t saturated(wide_ns value) noexcept
{
    constexpr wide_ns low = std::numeric_limits<std::int64_t>::min();
    constexpr wide_ns high = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value < low ? low : value > high ? high : value);
}

} // namespace detail

// Nanoseconds since the epoch; any timespec fits, canonical or not.
constexpr wide_ns to_wide_ns(const timespec & t) noexcept
{
    return static_cast<wide_ns>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

// The canonical timespec of a count of nanoseconds.
constexpr timespec from_wide_ns(wide_ns ns) noexcept
{
    const wide_ns seconds = detail::wide_floor_div(ns, ns_per_s);
    return {detail::saturated(seconds), static_cast<std::int64_t>(ns - seconds * ns_per_s)};
}

// The latest whole millisecond at or before t.
constexpr std::int64_t floor_ms(const timespec & t) noexcept
{
    return detail::saturated(detail::wide_floor_div(to_wide_ns(t), ns_per_ms));
}

constexpr timespec from_ms(std::int64_t ms) noexcept
{
    return from_wide_ns(static_cast<wide_ns>(ms) * ns_per_ms);
}

// A row's time from its shard's start (ms) and its offset in it (ns).
constexpr timespec row_time(std::int64_t base_ms, std::int64_t offset_ns) noexcept
{
    return from_wide_ns(static_cast<wide_ns>(base_ms) * ns_per_ms + offset_ns);
}

// The row times of one shard's offsets, read in order: the division of
// row_time() runs only when an offset leaves the second of the last one
// divided, so rows in time order cost an addition each.
class row_time_cursor
{
  public:
    explicit constexpr row_time_cursor(std::int64_t base_ms) noexcept : base_ms_{base_ms} {}

    constexpr timespec at(std::int64_t offset_ns) noexcept
    {
        // Unsigned: the distance of two far apart offsets does not overflow.
        const std::uint64_t into =
            static_cast<std::uint64_t>(offset_ns) - static_cast<std::uint64_t>(second_start_);
        if (known_ && offset_ns >= second_start_ && into < static_cast<std::uint64_t>(ns_per_s))
            return {second_, static_cast<std::int64_t>(into)};
        const timespec t = row_time(base_ms_, offset_ns);
        // The offset where t's second starts, when it is representable.
        known_ = offset_ns >= std::numeric_limits<std::int64_t>::min() + ns_per_s;
        if (known_) {
            second_start_ = offset_ns - t.tv_nsec;
            second_ = t.tv_sec;
        }
        return t;
    }

  private:
    std::int64_t base_ms_;
    bool known_ = false;
    std::int64_t second_start_ = 0;
    std::int64_t second_ = 0;
};

// The start (ms) of the shard of `shard_ms` milliseconds (positive) that
// holds the millisecond `ms`.
constexpr std::int64_t shard_start(std::int64_t ms, std::int64_t shard_ms) noexcept
{
    return detail::saturated(detail::wide_floor_div(ms, shard_ms) * shard_ms);
}

// The start (ms) of the shard that holds t.
constexpr std::int64_t shard_start(const timespec & t, std::int64_t shard_ms) noexcept
{
    return shard_start(floor_ms(t), shard_ms);
}

// How far t lies after the start of its shard, in nanoseconds: in
// [0, shard_ms x 1 000 000), saturated for shards too wide for 64 bits.
constexpr std::int64_t shard_offset_ns(const timespec & t, std::int64_t shard_ms) noexcept
{
    return detail::saturated(to_wide_ns(t) - static_cast<wide_ns>(shard_start(t, shard_ms)) * ns_per_ms);
}

} // namespace yvo::time
