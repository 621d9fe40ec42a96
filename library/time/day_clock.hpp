#pragma once

// Clocks that read the system clock once and give the current day's UTC
// midnight (and its neighbours), or the current time to the nanosecond.

#include "time/timespec.hpp"

#include <chrono>
#include <cstdint>

namespace yvo::time {

namespace detail {

inline std::int64_t now_nanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Days since the epoch, rounded toward minus infinity.
constexpr std::int64_t floor_days(std::int64_t nanoseconds) noexcept
{
    constexpr std::int64_t per_day = 86'400'000'000'000;
    return nanoseconds / per_day - (nanoseconds % per_day < 0 ? 1 : 0);
}

} // namespace detail

struct day_clock
{
    static constexpr timespec at_day(std::int64_t day) noexcept { return {day * 86'400, 0}; }
    static constexpr timespec today_of(std::int64_t nanoseconds) noexcept
    {
        return at_day(detail::floor_days(nanoseconds));
    }

    static timespec today() noexcept { return today_of(detail::now_nanoseconds()); }
    static timespec yesterday() noexcept { return at_day(detail::floor_days(detail::now_nanoseconds()) - 1); }
    static timespec tomorrow() noexcept { return at_day(detail::floor_days(detail::now_nanoseconds()) + 1); }
};

struct second_clock
{
    // Truncating: before 1970 both fields are negative or zero.
    static constexpr timespec of(std::int64_t nanoseconds) noexcept
    {
        const std::int64_t seconds = nanoseconds / 1'000'000'000;
        return {seconds, nanoseconds - seconds * 1'000'000'000};
    }
    static timespec now() noexcept { return of(detail::now_nanoseconds()); }
};

} // namespace yvo::time
