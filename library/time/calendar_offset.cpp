#include "time/calendar_offset.hpp"

#include "time/civil.hpp"
#include "time/wrapping.hpp"

namespace yvo::time {

namespace {

constexpr std::int16_t first_calendar_year = -32'767;
constexpr std::int16_t last_calendar_year = 32'767;

__int128 wide_nanoseconds(const timespec & t) noexcept
{
    return __int128{t.tv_sec} * wide_ns_per_s + t.tv_nsec;
}

__int128 wide_floor_div(__int128 a, __int128 b) noexcept
{
    const __int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Every field of d with its sign, in 128 bits so that even the smallest
// 64-bit count negates.
struct signed_offset
{
    __int128 months;
    __int128 days;
    __int128 nanoseconds;
};

signed_offset signed_fields(const duration & d, int sign) noexcept
{
    return {sign * (__int128{d.years} * 12 + d.months), sign * __int128{d.days},
            sign * (__int128{d.seconds} * wide_ns_per_s + d.nanoseconds)};
}

// A point given as nanoseconds since the epoch, when the calendar holds it.
std::optional<timespec> reachable(__int128 nanoseconds) noexcept
{
    if (nanoseconds < wide_nanoseconds(calendar_reach_first()) ||
        nanoseconds > wide_nanoseconds(calendar_reach_last()))
        return std::nullopt;
    const __int128 seconds = wide_floor_div(nanoseconds, wide_ns_per_s);
    return timespec{static_cast<std::int64_t>(seconds),
                    static_cast<std::int64_t>(nanoseconds - seconds * wide_ns_per_s)};
}

std::optional<timespec> move_by_months(const timespec & t, __int128 months) noexcept
{
    if (months == 0) return t;
    const year_month_day date = detail::civil_from_days(detail::floor_day(t.tv_sec));
    const __int128 index = __int128{date.month - 1} + months;
    const __int128 year = date.year + wide_floor_div(index, 12);
    if (year < first_calendar_year || year > last_calendar_year) return std::nullopt;
    const auto civil_year = static_cast<std::int16_t>(year);
    const auto month = static_cast<std::int64_t>(index - wide_floor_div(index, 12) * 12) + 1;
    const std::uint8_t last = detail::last_day_of_month(civil_year, month);
    const std::int64_t day_number =
        detail::days_from_civil(civil_year, month, date.day > last ? last : date.day);
    return timespec{day_number * seconds_per_day + detail::time_of_day(t.tv_sec), t.tv_nsec};
}

std::optional<timespec> move(const timespec & t, const signed_offset & offset) noexcept
{
    if (!within_calendar_reach(t)) return std::nullopt;
    const std::optional<timespec> dated = move_by_months(t, offset.months);
    if (!dated) return std::nullopt;
    // Whole days keep the time of day; the day count is far inside 128 bits.
    const __int128 days = __int128{detail::floor_day(dated->tv_sec)} + offset.days;
    const __int128 day_start = days * seconds_per_day * wide_ns_per_s;
    const __int128 time_of_day =
        __int128{detail::time_of_day(dated->tv_sec)} * wide_ns_per_s + dated->tv_nsec;
    if (!reachable(day_start + time_of_day)) return std::nullopt;
    return reachable(day_start + time_of_day + offset.nanoseconds);
}

} // namespace

timespec calendar_reach_first() noexcept
{
    return {detail::days_from_civil(first_calendar_year, 1, 1) * seconds_per_day, 0};
}

timespec calendar_reach_last() noexcept
{
    return {detail::days_from_civil(last_calendar_year, 12, 31) * seconds_per_day + seconds_per_day - 1,
            timespec::nanoseconds_per_second - 1};
}

bool within_calendar_reach(const timespec & t) noexcept
{
    return !(t < calendar_reach_first()) && !(calendar_reach_last() < t);
}

std::optional<timespec> add_offset(const timespec & t, const duration & d) noexcept
{
    return move(t, signed_fields(d, 1));
}

std::optional<timespec> subtract_offset(const timespec & t, const duration & d) noexcept
{
    return move(t, signed_fields(d, -1));
}

} // namespace yvo::time
