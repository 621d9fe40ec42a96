#pragma once

// The closed word sets of the time literals, and the conversions their
// actions use.

#include "language/grammar/keyword_table.hpp"
#include "time/calendar_filters.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <cstdint>

namespace yvo::query {

enum class date_unit : std::uint8_t
{
    years = 0,
    months = 1,
    weeks = 2,
    days = 3,
};

// A range of nanoseconds since midnight, smaller end first when built by
// make_time_ns_interval.
struct ns_interval
{
    std::int64_t first{0};
    std::int64_t last{0};
    friend auto operator<=>(const ns_interval &, const ns_interval &) = default;
};

// Month words (1 to 12): full names and three-letter forms.
const keyword_set<std::uint8_t> & predefined_month();
// Weekday words (0 Sunday to 6 Saturday): full names and three-letter forms.
const keyword_set<std::uint8_t> & predefined_weekday();
// years/year/y, months/month/mon, weeks/week/w, days/day/d.
const keyword_set<date_unit> & predefined_date_duration();
// h/hour, min/minute, s/second, ms/millisecond, us/microsecond, ns/nanosecond:
// the length of one unit.
const keyword_set<timespec> & predefined_time_duration();
// = != < <= > >=, matched as written.
const keyword_set<time::relationship> & predefined_datepart_relationship();

// count units as a duration; the count enters through its low 32 bits (a
// signed number), and so does seven times it for weeks.
time::duration apply_date_unit(std::int64_t count, date_unit unit) noexcept;

// The interval between two points, earlier first.
time::interval make_time_interval(const timespec & a, const timespec & b) noexcept;
ns_interval make_time_ns_interval(std::int64_t a, std::int64_t b) noexcept;
time::interval_list make_time_interval_list(const timespec & a, const timespec & b);

} // namespace yvo::query
