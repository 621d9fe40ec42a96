#include "time/civil.hpp"

#include "time/wrapping.hpp"

namespace yvo::time::detail {

namespace {

constexpr std::int64_t days_per_era = 146'097;
constexpr std::int64_t years_per_era = 400;
// Days from 0000-03-01 to 1970-01-01: eras start in March so that the leap
// day is the last day of their years.
constexpr std::int64_t epoch_shift = 719'468;

} // namespace

std::int64_t days_from_civil(std::int16_t civil_year, std::int64_t month, std::int64_t day) noexcept
{
    return days_from_wide_civil(civil_year, month, day);
}

std::int64_t days_from_wide_civil(std::int64_t civil_year, std::int64_t month, std::int64_t day) noexcept
{
    // Month and day may come unchecked from a text: wrap rather than overflow.
    const std::int64_t year = wrapping_sub(civil_year, month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(year, years_per_era);
    const std::int64_t year_of_era = year - era * years_per_era;
    const std::int64_t month_from_march = month > 2 ? month - 3 : wrapping_add(month, 9);
    const std::int64_t day_of_year =
        wrapping_add(wrapping_add(wrapping_mul(153, month_from_march), 2) / 5, wrapping_sub(day, 1));
    const std::int64_t day_of_era =
        wrapping_add(year_of_era * 365 + year_of_era / 4 - year_of_era / 100, day_of_year);
    return wrapping_sub(wrapping_add(era * days_per_era, day_of_era), epoch_shift);
}

year_month_day civil_from_days(std::int64_t day_number) noexcept
{
    const wide_year_month_day date = wide_civil_from_days(day_number);
    return {static_cast<std::int16_t>(date.year), date.month, date.day};
}

wide_year_month_day wide_civil_from_days(std::int64_t day_number) noexcept
{
    const std::int64_t z = wrapping_add(day_number, epoch_shift);
    const std::int64_t era = floor_div(z, days_per_era);
    const std::int64_t day_of_era = z - era * days_per_era;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / (days_per_era - 1)) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const std::int64_t year =
        wrapping_add(wrapping_mul(era, years_per_era), year_of_era + (month <= 2 ? 1 : 0));
    return {year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

bool is_leap_year(std::int64_t year) noexcept
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::uint8_t last_day_of_month(std::int64_t year, std::int64_t month) noexcept
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return is_leap_year(year) ? 29 : 28;
    default:
        return 0;
    }
}

weekday weekday_of_day(std::int64_t day_number) noexcept
{
    // Day 0, 1970-01-01, is a Thursday.
    return static_cast<weekday>(floor_mod(floor_mod(day_number, 7) + 4, 7));
}

std::int64_t floor_day(std::int64_t seconds) noexcept
{
    return floor_div(seconds, seconds_per_day);
}

std::int64_t time_of_day(std::int64_t seconds) noexcept
{
    return floor_mod(seconds, seconds_per_day);
}

std::int64_t truncated_day(const timespec & t) noexcept
{
    return wrapping_add(t.tv_sec, t.tv_nsec / timespec::nanoseconds_per_second) / seconds_per_day;
}

year_month_day to_ymd(const timespec & t) noexcept
{
    return civil_from_days(
        floor_day(wrapping_add(t.tv_sec, floor_div(t.tv_nsec, timespec::nanoseconds_per_second))));
}

year_month to_ym(const timespec & t) noexcept
{
    return to_ym(to_ymd(t));
}

std::int64_t get_time_of_day(const timespec & t) noexcept
{
    return time_of_day(t.tv_sec);
}

} // namespace yvo::time::detail
