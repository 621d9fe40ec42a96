#pragma once

#include <cstdint>
#include <initializer_list>

namespace yvo::time {

// A calendar-aware span. The five fields are independent: nothing carries
// between them (13 months stays 13 months), because a month or a year has no
// fixed length until it is applied to a date.
struct duration
{
    std::int64_t years{0};
    std::int64_t months{0};
    std::int64_t days{0};
    std::int64_t seconds{0};
    std::int64_t nanoseconds{0};

    constexpr bool has_date_part() const noexcept { return years != 0 || months != 0 || days != 0; }
    constexpr bool has_time_part() const noexcept { return seconds != 0 || nanoseconds != 0; }
    constexpr bool is_zero() const noexcept { return !has_date_part() && !has_time_part(); }

    friend constexpr bool operator==(const duration &, const duration &) = default;
};

// Whether the first count that is not zero, in the order years, months,
// days, seconds, nanoseconds, is positive: what a window or a hop must be.
constexpr bool is_positive_duration(const duration & span) noexcept
{
    for (const std::int64_t count : {span.years, span.months, span.days, span.seconds, span.nanoseconds})
        if (count != 0) return count > 0;
    return false;
}

} // namespace yvo::time
