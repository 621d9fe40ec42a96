#include "node/engine/bucket_grid.hpp"

#include "node/engine/unmodelled_request.hpp"

#include <algorithm>
#include <limits>

namespace yvo::test_node {

namespace {

using wide = __int128;

constexpr wide ns_per_second = 1'000'000'000;
constexpr wide ns_per_day = 86'400 * ns_per_second;

wide floor_div(wide a, wide b)
{
    wide q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

wide floor_mod(wide a, wide b) { return a - floor_div(a, b) * b; }

// Proleptic Gregorian dates from and to days since 1970-01-01.
struct civil_date
{
    wide year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
};

wide days_from_civil(const civil_date & date)
{
    const wide y = date.year - (date.month <= 2 ? 1 : 0);
    const wide era = floor_div(y, 400);
    const wide year_of_era = y - era * 400;
    const int m = date.month;
    const wide day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const wide day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + day_of_era - 719'468;
}

civil_date civil_from_days(wide days)
{
    days += 719'468;
    const wide era = floor_div(days, 146'097);
    const wide day_of_era = days - era * 146'097;
    const wide year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const wide day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const wide mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool leap(wide year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int last_day(wide year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Day `day` (lowered to the month's last) of month number `index` (year x 12
// + month - 1), at `time_of_day` nanoseconds.
wide month_point(wide index, int day, wide time_of_day)
{
    const wide year = floor_div(index, 12);
    const int month = static_cast<int>(index - year * 12) + 1;
    const civil_date date{year, month, std::min(day, last_day(year, month))};
    return days_from_civil(date) * ns_per_day + time_of_day;
}

wide calendar_bucket(wide time, wide months, wide origin)
{
    const wide origin_day = floor_div(origin, ns_per_day);
    const wide origin_time_of_day = origin - origin_day * ns_per_day;
    const civil_date start = civil_from_days(origin_day);
    const civil_date at = civil_from_days(floor_div(time, ns_per_day));
    const wide start_index = start.year * 12 + start.month - 1;
    const wide at_index = at.year * 12 + at.month - 1;
    wide index = at_index - floor_mod(at_index - start_index, months);
    wide candidate = month_point(index, start.day, origin_time_of_day);
    // Earlier in the month than the origin's day and time: the bucket began
    // one step before.
    if (candidate > time) candidate = month_point(index - months, start.day, origin_time_of_day);
    return candidate;
}

} // namespace

std::int64_t bucket_start_ns(std::int64_t time_ns, const time::duration & step, std::int64_t origin_ns)
{
    if (step.years < 0 || step.months < 0 || step.days < 0 || step.seconds < 0 || step.nanoseconds < 0 ||
        step.is_zero())
        throw unmodelled_request{"a bucket duration that is zero or negative"};
    if (step.has_date_part() && step.has_time_part())
        throw unmodelled_request{"cannot handle a duration with both date and time"};
    const wide time = time_ns;
    const wide origin = origin_ns;
    wide start = 0;
    if (step.has_time_part() || step.days != 0) {
        // Days count calendar months and years by their mean lengths (in
        // 1/1600 day), as the fixed-width rounding does.
        const wide days = (1600 * wide{step.days} + 48'699 * wide{step.months} + 584'388 * wide{step.years}) / 1600;
        const wide width = step.has_time_part() ? wide{step.seconds} * ns_per_second + step.nanoseconds
                                                : days * ns_per_day;
        start = origin + floor_div(time - origin, width) * width;
    } else {
        start = calendar_bucket(time, wide{step.months} + 12 * wide{step.years}, origin);
    }
    if (start < std::numeric_limits<std::int64_t>::min() || start > std::numeric_limits<std::int64_t>::max())
        throw unmodelled_request{"a bucket that starts outside the nanosecond range"};
    return static_cast<std::int64_t>(start);
}

} // namespace yvo::test_node
