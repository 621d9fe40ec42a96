#pragma once

// A model of the grid of GROUP BY buckets, written from the reference's rule
// and apart from the library's calendar code (the civil dates are the
// standard library's): the grid of a duration through an origin, and the
// bucket starts a range lists. Times are nanoseconds since the epoch in 128
// bits, so that any year a statement names has one.
//
// - A time duration (seconds, nanoseconds) is a fixed width: the points are
//   origin + k x width.
// - A date duration with days is a fixed number of days: days + months and
//   years at their mean lengths (30.436875 and 365.2425 days), in 1/1600 day,
//   truncated; the points are origin + k x that many days.
// - A date duration of months and years is M = months + 12 x years months:
//   point k is the origin's day of the month (kept to the end of a shorter
//   month) of the month k x M months after the origin's, at the origin's
//   time of day.
// A bucket is the half-open span from a point to the next; the buckets of a
// range run from the one that holds its begin to the last that starts
// before its end.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace yvo::test_support {

using model_instant = __int128;

struct model_duration
{
    std::int64_t years = 0;
    std::int64_t months = 0;
    std::int64_t days = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

namespace grid_model_detail {

constexpr model_instant ns_per_second = 1'000'000'000;
constexpr model_instant ns_per_day = model_instant{86'400} * ns_per_second;

inline model_instant floor_div(model_instant a, model_instant b)
{
    const model_instant q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct civil
{
    long long month_index; // year x 12 + month - 1
    unsigned day;          // 1 to 31
    model_instant time_of_day;
};

inline civil civil_of(model_instant t)
{
    const model_instant day = floor_div(t, ns_per_day);
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<long long>(day)}}};
    return {static_cast<long long>(static_cast<int>(date.year())) * 12 +
                static_cast<long long>(static_cast<unsigned>(date.month())) - 1,
            static_cast<unsigned>(date.day()), t - day * ns_per_day};
}

// Day `day` of a month (lowered to its last day), at a time of day.
inline model_instant at_month(long long month_index, unsigned day, model_instant time_of_day)
{
    const long long year = static_cast<long long>(floor_div(month_index, 12));
    const auto month = static_cast<unsigned>(month_index - year * 12 + 1);
    const std::chrono::year_month_day_last last{std::chrono::year{static_cast<int>(year)},
                                                std::chrono::month_day_last{std::chrono::month{month}}};
    const unsigned kept = std::min(day, static_cast<unsigned>(last.day()));
    const std::chrono::sys_days date{std::chrono::year{static_cast<int>(year)} / std::chrono::month{month} /
                                     std::chrono::day{kept}};
    return model_instant{date.time_since_epoch().count()} * ns_per_day + time_of_day;
}

inline bool is_calendar(const model_duration & d)
{
    return d.days == 0 && (d.months != 0 || d.years != 0);
}

inline model_instant fixed_width(const model_duration & d)
{
    if (d.seconds != 0 || d.nanoseconds != 0) return model_instant{d.seconds} * ns_per_second + d.nanoseconds;
    const model_instant days =
        (model_instant{1600} * d.days + model_instant{48'699} * d.months + model_instant{584'388} * d.years) /
        1600;
    return days * ns_per_day;
}

} // namespace grid_model_detail

// Point k of the grid of d through origin.
inline model_instant grid_point(const model_duration & d, model_instant origin, model_instant k)
{
    using namespace grid_model_detail;
    if (is_calendar(d)) {
        const civil o = civil_of(origin);
        const model_instant m = model_instant{d.months} + model_instant{12} * d.years;
        return at_month(static_cast<long long>(o.month_index + k * m), o.day, o.time_of_day);
    }
    return origin + k * fixed_width(d);
}

// The k of the grid point that starts the bucket holding t.
inline model_instant grid_index(const model_duration & d, model_instant origin, model_instant t)
{
    using namespace grid_model_detail;
    if ((d.days != 0 || d.months != 0 || d.years != 0) && (d.seconds != 0 || d.nanoseconds != 0))
        throw std::invalid_argument("a duration of both date and time terms has no grid");
    if (is_calendar(d)) {
        const model_instant m = model_instant{d.months} + model_instant{12} * d.years;
        model_instant k = floor_div(civil_of(t).month_index - civil_of(origin).month_index, m);
        while (grid_point(d, origin, k) > t)
            --k;
        while (grid_point(d, origin, k + 1) <= t)
            ++k;
        return k;
    }
    return floor_div(t - origin, fixed_width(d));
}

inline model_instant bucket_start(const model_duration & d, model_instant origin, model_instant t)
{
    return grid_point(d, origin, grid_index(d, origin, t));
}

// The bucket starts a fill of [begin, end) lists.
inline std::vector<model_instant> buckets_over(const model_duration & d, model_instant origin,
                                               model_instant begin, model_instant end)
{
    std::vector<model_instant> out;
    for (model_instant k = grid_index(d, origin, begin); grid_point(d, origin, k) < end; ++k)
        out.push_back(grid_point(d, origin, k));
    return out;
}

// The instant of a UTC civil time.
inline model_instant utc_instant(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                                 int second = 0, long long nanosecond = 0)
{
    using namespace grid_model_detail;
    const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    return model_instant{date.time_since_epoch().count()} * ns_per_day +
           (model_instant{hour} * 3600 + minute * 60 + second) * ns_per_second + nanosecond;
}

// "<seconds>.<nanoseconds, nine digits>", as the tests print a time cell.
inline std::string instant_text(model_instant t)
{
    using namespace grid_model_detail;
    const model_instant seconds = floor_div(t, ns_per_second);
    const auto nanoseconds = static_cast<long long>(t - seconds * ns_per_second);
    std::string fraction = std::to_string(nanoseconds);
    return std::to_string(static_cast<long long>(seconds)) + "." + std::string(9 - fraction.size(), '0') +
           fraction;
}

} // namespace yvo::test_support
