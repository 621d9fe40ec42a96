#pragma once

#include <boost/container/flat_set.hpp>

#include <cstdint>
#include <vector>

// The calendar filters of a RANGE clause: month and weekday ranges,
// time-of-day windows and one DATEPART comparison.
namespace yvo::time {

// The calendar part of a DATEPART comparison.
enum class datepart : std::uint8_t
{
    none = 0,
    year = 1,
    month = 3,
    day = 5,
    weekday = 7,
};

enum class relationship : std::uint8_t
{
    none = 0,
    equal = 1,
    not_equal = 2,
    less = 3,
    less_equal = 4,
    greater = 5,
    greater_equal = 6,
};

// DATEPART(part, $timestamp) <relationship> value. Months count 1 to 12, days
// of the month 1 to 31, weekdays 1 (Monday) to 7 (Sunday), where 0 (the
// weekday names' Sunday) is Sunday too; a year is itself.
struct datepart_spec
{
    time::datepart part{time::datepart::none};
    time::relationship relationship{time::relationship::none};
    std::int32_t value{0};
};

// A window [midnight + from, midnight + to) of every day, in nanoseconds.
struct time_of_day_window
{
    std::int64_t from{0};
    std::int64_t to{0};
};

namespace detail {

// The calendar fields that ranges and allowed sets are made of.
enum class calendar_field : std::uint8_t
{
    month,   // 1 to 12, wrapping past December
    weekday, // 0 Sunday to 6 Saturday, wrapping past Saturday
    day,     // 1 to 31, never wrapping
};

// An inclusive range {first, last} of one calendar field.
template <calendar_field Field> struct date_interval
{
    std::uint8_t first{0};
    std::uint8_t last{0};
};

// Values of one field, sorted by number.
using allowed_set = boost::container::flat_set<std::uint8_t>;

// Every value that the ranges cover. A value outside the field's domain is
// refused with std::invalid_argument: ranges wrap within their domain, and an
// outside value would never be reached.
template <calendar_field Field>
allowed_set make_allowed_set(const std::vector<date_interval<Field>> & ranges);

} // namespace detail

using month_range = detail::date_interval<detail::calendar_field::month>;
using weekday_range = detail::date_interval<detail::calendar_field::weekday>;
using day_range = detail::date_interval<detail::calendar_field::day>;

} // namespace yvo::time
