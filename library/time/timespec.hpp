#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>

namespace yvo {

// The library's point in time, in UTC: whole seconds since the epoch and a
// nanosecond part kept in [0, 999 999 999] by every operator below. The field
// names and order are those of the flat interface's yvo_timespec_t.
struct timespec
{
    std::int64_t tv_sec{0};
    std::int64_t tv_nsec{0};

    static constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

    // The missing timestamp: both fields at the smallest 64-bit value.
    static constexpr timespec null() noexcept
    {
        return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    }
    constexpr bool is_null() const noexcept { return *this == null(); }

    // Ordered by seconds, then nanoseconds.
    friend constexpr auto operator<=>(const timespec &, const timespec &) = default;

    // Spans are added with nanosecond carry. The operators treat the null
    // timestamp like any other value and do not test seconds for overflow
    // (it wraps, it is never undefined).
    timespec & operator+=(std::chrono::nanoseconds d) noexcept;
    timespec & operator+=(std::chrono::milliseconds d) noexcept;
    timespec & operator+=(const timespec & o) noexcept;

    // Subtraction of a positive span floors at {0, 0} when the span is larger
    // than the timestamp; subtraction of a timestamp floors at {0, 0} only when
    // its seconds are larger, so equal seconds may leave {-1, ...}.
    timespec & operator-=(std::chrono::nanoseconds d) noexcept;
    timespec & operator-=(std::chrono::milliseconds d) noexcept;
    timespec & operator-=(const timespec & o) noexcept;

    // Brings tv_nsec into [0, 999 999 999], carrying whole seconds.
    void normalize() noexcept;
};

} // namespace yvo
