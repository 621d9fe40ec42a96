#include "time/rounding.hpp"

#include "time/civil.hpp"
#include "time/wrapping.hpp"

#include <algorithm>
#include <stdexcept>

namespace yvo::time {

namespace {

using detail::wrapping_add;
using detail::wrapping_mul;

// Widened so that no product or remainder below can overflow; results that
// leave the 64-bit range are narrowed modulo 2^64 (only far outside the
// calendar's years).
using wide = __int128;

[[noreturn]] void throw_mixed_duration()
{
    throw std::runtime_error("cannot handle a duration with both date and time");
}

wide nanoseconds_of(std::int64_t seconds, std::int64_t nanoseconds) noexcept
{
    return wide{seconds} * wide_ns_per_s + nanoseconds;
}

// A count of days or months or years into the 64-bit range the calendar
// arithmetic works in.
std::int64_t narrow(wide v) noexcept
{
    return static_cast<std::int64_t>(v);
}

// The day grid of a date duration: its days plus the fixed lengths of its
// months and years, in units of 1/1600 day.
wide grid_days(const duration & d) noexcept
{
    return (wide{1600} * d.days + wide{48'699} * d.months + wide{584'388} * d.years) / 1600;
}

wide grid_months(std::int64_t months, std::int64_t years) noexcept
{
    return wide{months} + wide{12} * years;
}

timespec midnight_of(std::int64_t day_number) noexcept
{
    return {wrapping_mul(day_number, seconds_per_day), 0};
}

// Day number of a civil date at start's time of day, with start's nanoseconds.
timespec at_start_time(std::int64_t day_number, const timespec & start) noexcept
{
    return {wrapping_add(wrapping_mul(day_number, seconds_per_day), detail::get_time_of_day(start)),
            start.tv_nsec};
}

// Floor remainder: in [0, b) for b > 0, whatever a's sign, so that a point
// before 1970 rounds down like one after it.
wide floor_mod(wide a, wide b) noexcept
{
    const wide r = a % b;
    return r < 0 ? r + b : r;
}

wide magnitude(wide v) noexcept
{
    return v < 0 ? -v : v;
}

// The point that many nanoseconds from the epoch, nanoseconds in [0, 10^9).
timespec from_nanoseconds(wide ns) noexcept
{
    const wide nanoseconds = floor_mod(ns, wide_ns_per_s);
    return {narrow((ns - nanoseconds) / wide_ns_per_s), narrow(nanoseconds)};
}

// The floor day of t: the day that holds it, also before 1970.
std::int64_t day_holding(const timespec & t) noexcept
{
    return detail::floor_day(wrapping_add(t.tv_sec, detail::floor_div(t.tv_nsec, wide_ns_per_s)));
}

// Day `day` of a month at start's time. A start on the 29th to 31st keeps to
// the end of shorter months, as calendar steps do; running on into the next
// month would put a grid point after the point being rounded.
timespec on_grid_day(wide year, std::int64_t month, std::uint8_t day, const timespec & start) noexcept
{
    const auto civil_year = static_cast<std::int16_t>(narrow(year));
    const std::uint8_t last = detail::last_day_of_month(civil_year, month);
    return at_start_time(detail::days_from_civil(civil_year, month, std::min(day, last)), start);
}

// Day `day` of the month `back` months before (year, month), at start's time.
timespec months_before(std::int64_t year, std::int64_t month, wide back, std::uint8_t day,
                       const timespec & start) noexcept
{
    const wide index = wide{year} * 12 + (month - 1) - back;
    const wide floor_year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    return on_grid_day(floor_year, narrow(index - floor_year * 12) + 1, day, start);
}

} // namespace

namespace detail {

timespec round_down_date(const timespec & t, const duration & d) noexcept
{
    const wide day = day_holding(t);
    const year_month_day date = civil_from_days(narrow(day));
    if (d.days != 0) {
        const wide n = magnitude(grid_days(d));
        if (n == 0) return t;
        return midnight_of(narrow(day - floor_mod(day, n)));
    }
    if (d.months != 0) {
        const wide m = magnitude(grid_months(d.months, d.years));
        if (m == 0) return t;
        const wide month_index = wide{date.month - 1} - wide{date.month - 1} % m;
        const wide year = wide{date.year} - floor_mod(wide{12} * date.year, m) / 12;
        return midnight_of(
            days_from_civil(static_cast<std::int16_t>(narrow(year)), narrow(month_index) + 1, 1));
    }
    const wide year = wide{date.year} - floor_mod(wide{date.year}, magnitude(d.years));
    return midnight_of(days_from_civil(static_cast<std::int16_t>(narrow(year)), 1, 1));
}

// Days, months and years are counted from the days that hold t and start
// (floor days) and by floor remainders, so that a time before 1970 off a day
// boundary, or before the start, lies in the bucket that holds it: a
// truncated day is a day late there, and a truncated remainder points after
// t. The candidate is then one step late only where t's time of day (or day
// of the month) comes before start's.
timespec round_down_date_days_wrt_start(const timespec & t, std::int64_t days,
                                        const timespec & start) noexcept
{
    const wide n = magnitude(days);
    if (n == 0) return t;
    const wide day = day_holding(t);
    const wide start_day = day_holding(start);
    const wide grid_day = day - floor_mod(day - start_day, n);
    const timespec candidate = at_start_time(narrow(grid_day), start);
    if (candidate <= t) return candidate;
    return at_start_time(narrow(grid_day - n), start);
}

timespec round_down_date_months_wrt_start(const timespec & t, std::int64_t months,
                                          const timespec & start) noexcept
{
    const wide m = magnitude(months);
    if (m == 0) return t;
    const year_month_day target = to_ymd(t);
    const year_month_day origin = to_ymd(start);
    const wide k = floor_mod(wide{target.year - origin.year} * 12 + (target.month - origin.month), m);
    const timespec candidate = months_before(target.year, target.month, k, origin.day, start);
    if (candidate <= t) return candidate;
    return months_before(target.year, target.month, k + m, origin.day, start);
}

timespec round_down_date_years_wrt_start(const timespec & t, std::int64_t years,
                                         const timespec & start) noexcept
{
    const wide step = magnitude(years);
    if (step == 0) return t;
    const year_month_day target = to_ymd(t);
    const year_month_day origin = to_ymd(start);
    const wide year = wide{target.year} - floor_mod(wide{target.year - origin.year}, step);
    const timespec candidate = on_grid_day(year, origin.month, origin.day, start);
    if (candidate <= t) return candidate;
    return on_grid_day(year - step, origin.month, origin.day, start);
}

timespec round_down_date_wrt_start(const timespec & t, const duration & d, const timespec & start) noexcept
{
    const duration step = grid_step(d);
    if (step.days != 0) return round_down_date_days_wrt_start(t, step.days, start);
    if (step.months != 0) return round_down_date_months_wrt_start(t, step.months, start);
    return round_down_date_years_wrt_start(t, step.years, start);
}

} // namespace detail

duration grid_step(const duration & d) noexcept
{
    if (d.has_time_part()) return d;
    if (d.days != 0) return {0, 0, narrow(grid_days(d)), 0, 0};
    if (d.months != 0) return {0, narrow(grid_months(d.months, d.years)), 0, 0, 0};
    return {d.years, 0, 0, 0, 0};
}

timespec round_down(const timespec & t, const duration & d)
{
    if (t.is_null()) return t;
    if (d.has_date_part() && d.has_time_part()) throw_mixed_duration();
    if (d.has_date_part()) return detail::round_down_date(t, d);
    const wide step = nanoseconds_of(d.seconds, d.nanoseconds);
    if (step == 0) return t;
    const wide point = nanoseconds_of(t.tv_sec, t.tv_nsec);
    return from_nanoseconds(point - floor_mod(point, magnitude(step)));
}

timespec round_down_wrt_start(const timespec & t, const duration & d, const timespec & start)
{
    if (t.is_null()) return t;
    if (d.has_date_part() && d.has_time_part()) throw_mixed_duration();
    if (d.has_date_part()) return detail::round_down_date_wrt_start(t, d, start);
    const wide step = nanoseconds_of(d.seconds, d.nanoseconds);
    if (step == 0) return t;
    // The grid is start + k x |step| on both sides of start: a point before
    // start rounds down to the grid point below it.
    const wide point = nanoseconds_of(t.tv_sec, t.tv_nsec);
    return from_nanoseconds(point -
                            floor_mod(point - nanoseconds_of(start.tv_sec, start.tv_nsec), magnitude(step)));
}

} // namespace yvo::time
