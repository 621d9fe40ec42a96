#include "node/engine/bucket_grid.hpp"

#include "node/engine/unmodelled_request.hpp"

#include <algorithm>
#include <limits>

namespace yvo::test_node {

namespace {

using nanoseconds_128 = __int128;

constexpr nanoseconds_128 ns_per_second = 1'000'000'000;
constexpr nanoseconds_128 ns_per_day = 86'400 * ns_per_second;

nanoseconds_128 floor_quotient_wide(nanoseconds_128 a, nanoseconds_128 b)
{
    nanoseconds_128 q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

nanoseconds_128 floor_remainder_wide(nanoseconds_128 a, nanoseconds_128 b)
{
    return a - floor_quotient_wide(a, b) * b;
}

// Proleptic Gregorian dates from and to days since 1970-01-01.
struct civil_day
{
    nanoseconds_128 year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
};

nanoseconds_128 days_from_civil(const civil_day & date)
{
    const nanoseconds_128 y = date.year - (date.month <= 2 ? 1 : 0);
    const nanoseconds_128 era = floor_quotient_wide(y, 400);
    const nanoseconds_128 year_of_era = y - era * 400;
    const int m = date.month;
    const nanoseconds_128 day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const nanoseconds_128 day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + day_of_era - 719'468;
}

civil_day civil_from_days(nanoseconds_128 days)
{
    days += 719'468;
    const nanoseconds_128 era = floor_quotient_wide(days, 146'097);
    const nanoseconds_128 day_of_era = days - era * 146'097;
    const nanoseconds_128 year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const nanoseconds_128 day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const nanoseconds_128 mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_leap_year(nanoseconds_128 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int last_day_of_month(nanoseconds_128 year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Day `day` (lowered to the month's last) of month number `index` (year x 12
// + month - 1), at `time_of_day` nanoseconds.
nanoseconds_128 month_grid_point(nanoseconds_128 index, int day, nanoseconds_128 time_of_day)
{
    const nanoseconds_128 year = floor_quotient_wide(index, 12);
    const int month = static_cast<int>(index - year * 12) + 1;
    const civil_day date{year, month, std::min(day, last_day_of_month(year, month))};
    return days_from_civil(date) * ns_per_day + time_of_day;
}

nanoseconds_128 calendar_bucket_start(nanoseconds_128 time, nanoseconds_128 months, nanoseconds_128 origin)
{
    const nanoseconds_128 origin_day = floor_quotient_wide(origin, ns_per_day);
    const nanoseconds_128 origin_time_of_day = origin - origin_day * ns_per_day;
    const civil_day start = civil_from_days(origin_day);
    const civil_day at = civil_from_days(floor_quotient_wide(time, ns_per_day));
    const nanoseconds_128 start_index = start.year * 12 + start.month - 1;
    const nanoseconds_128 at_index = at.year * 12 + at.month - 1;
    nanoseconds_128 index = at_index - floor_remainder_wide(at_index - start_index, months);
    nanoseconds_128 candidate = month_grid_point(index, start.day, origin_time_of_day);
    // Earlier in the month than the origin's day and time: the bucket began
    // one step before.
    if (candidate > time) candidate = month_grid_point(index - months, start.day, origin_time_of_day);
    return candidate;
}

// The width of a step with a time part or days, 0 for a calendar step
// (months and years alone).
nanoseconds_128 fixed_bucket_width(const time::duration & step)
{
    if (!step.has_time_part() && step.days == 0) return 0;
    if (step.has_time_part()) return nanoseconds_128{step.seconds} * ns_per_second + step.nanoseconds;
    // Days count calendar months and years by their mean lengths (in
    // 1/1600 day), as the fixed-width rounding does.
    const nanoseconds_128 days = (1600 * nanoseconds_128{step.days} + 48'699 * nanoseconds_128{step.months} +
                                  584'388 * nanoseconds_128{step.years}) /
                                 1600;
    return days * ns_per_day;
}

} // namespace

std::int64_t bucket_start_ns(std::int64_t time_ns, const time::duration & step, std::int64_t origin_ns)
{
    if (step.years < 0 || step.months < 0 || step.days < 0 || step.seconds < 0 || step.nanoseconds < 0 ||
        step.is_zero())
        throw unmodelled_request{"a bucket duration that is zero or negative"};
    if (step.has_date_part() && step.has_time_part())
        throw unmodelled_request{"cannot handle a duration with both date and time"};
    const nanoseconds_128 time = time_ns;
    const nanoseconds_128 origin = origin_ns;
    nanoseconds_128 start = 0;
    if (const nanoseconds_128 width = fixed_bucket_width(step); width != 0) {
        start = origin + floor_quotient_wide(time - origin, width) * width;
    } else {
        start = calendar_bucket_start(time, nanoseconds_128{step.months} + 12 * nanoseconds_128{step.years},
                                      origin);
    }
    if (start < std::numeric_limits<std::int64_t>::min() || start > std::numeric_limits<std::int64_t>::max())
        throw unmodelled_request{"a bucket that starts outside the nanosecond range"};
    return static_cast<std::int64_t>(start);
}

bucket_finder::bucket_finder(const time::duration & step, std::int64_t origin_ns) noexcept
    : step_{step}, origin_ns_{origin_ns}, width_{fixed_bucket_width(step)}
{
}

std::int64_t bucket_finder::start_of(std::int64_t time_ns)
{
    if (time_ns >= start_ && time_ns < end_) return static_cast<std::int64_t>(start_);
    // Checks the step (and throws) as every row's own bucket would.
    const std::int64_t start = bucket_start_ns(time_ns, step_, origin_ns_);
    if (width_ > 0) {
        start_ = start;
        end_ = start_ + width_;
    }
    return start;
}

} // namespace yvo::test_node
