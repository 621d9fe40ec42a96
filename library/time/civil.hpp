#pragma once

#include "time/timespec.hpp"

#include <compare>
#include <cstdint>

// Civil dates of the proleptic Gregorian calendar in UTC, converted to and
// from day numbers (days since 1970-01-01) by integer arithmetic only. Years
// are 16-bit: dates outside -32 767 to 32 767 give unspecified (but defined)
// results.
namespace yvo::time {

struct year_month
{
    std::int16_t year{1970};
    std::uint8_t month{1};

    friend constexpr auto operator<=>(const year_month &, const year_month &) = default;
};

struct year_month_day
{
    std::int16_t year{1970};
    std::uint8_t month{1};
    std::uint8_t day{1};

    friend constexpr auto operator<=>(const year_month_day &, const year_month_day &) = default;
};

// 0 Sunday, 1 Monday ... 6 Saturday.
using weekday = std::uint8_t;

inline constexpr std::int64_t seconds_per_day = 86'400;

namespace detail {

// Day number of a civil date. Month and day are not range-checked: a month
// or day past its end runs on into the following months or days.
std::int64_t days_from_civil(std::int16_t year, std::int64_t month, std::int64_t day) noexcept;
inline std::int64_t days_from_civil(year_month_day d) noexcept
{
    return days_from_civil(d.year, d.month, d.day);
}

year_month_day civil_from_days(std::int64_t day_number) noexcept;

// The same for every day a 64-bit count of seconds reaches (years to about
// 292 billion either way): texts that must hold any time a table holds.
struct wide_year_month_day
{
    std::int64_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
};
std::int64_t days_from_wide_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept;
wide_year_month_day wide_civil_from_days(std::int64_t day_number) noexcept;

bool is_leap_year(std::int64_t year) noexcept;

// 28 to 31 for months 1 to 12; 0 for a month outside them.
std::uint8_t last_day_of_month(std::int64_t year, std::int64_t month) noexcept;

weekday weekday_of_day(std::int64_t day_number) noexcept;

// Seconds / 86 400 rounded toward minus infinity: the day that contains the
// second, also before the epoch.
std::int64_t floor_day(std::int64_t seconds) noexcept;

// Seconds since midnight of the floor day, 0 to 86 399.
std::int64_t time_of_day(std::int64_t seconds) noexcept;

// (seconds + whole seconds of nanoseconds) / 86 400 rounded toward zero: one
// day later than the floor day before the epoch, off a day boundary.
std::int64_t truncated_day(const timespec & t) noexcept;

// The civil date of the day that holds t (its floor day, the nanoseconds'
// whole seconds carried first), and parts of it: before 1970 the truncated
// day would be the next day's date.
year_month_day to_ymd(const timespec & t) noexcept;
year_month to_ym(const timespec & t) noexcept;
constexpr year_month to_ym(year_month_day d) noexcept
{
    return {d.year, d.month};
}
struct month_day
{
    std::uint8_t month;
    std::uint8_t day;
};
constexpr month_day to_md(year_month_day d) noexcept
{
    return {d.month, d.day};
}

// The time of day of t's floor day, in seconds.
std::int64_t get_time_of_day(const timespec & t) noexcept;

} // namespace detail
} // namespace yvo::time
