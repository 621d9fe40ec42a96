#pragma once

// The records that the time-range, generator and window grammars yield.

#include "language/grammar/time_keywords.hpp"
#include "language/parse/identifier.hpp"
#include "time/calendar_filters.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

// The time range of a scalar subquery, bounds as written: nothing is
// evaluated or ordered.
struct sub_time_interval
{
    std::variant<identifier, timespec> begin;
    std::variant<identifier, timespec, time::duration> end;

    friend bool operator==(const sub_time_interval &, const sub_time_interval &) = default;
};

// The timeline generator of an ASOF JOIN against generated timestamps.
struct time_ranges_join_spec
{
    time::interval_list ranges;
    time::duration step;
    std::vector<time::month_range> months;
    std::vector<time::weekday_range> weekdays;
    std::vector<ns_interval> times;
    // Never written by the grammar: no DATEPART condition.
    time::datepart_spec datepart;
};

// An order-book span with its snapshot step; begin <= end. A zero step means
// the events' own timestamps ($timestamp).
struct grouped_time_interval
{
    timespec begin;
    timespec end;
    time::duration step;
};

namespace ast {

// A window size: a number of rows or a duration.
using window_size_value = std::variant<std::uint64_t, time::duration>;

// The window clause of an aggregated table. An infinite window holds the
// largest duration in both sizes.
struct parsed_window
{
    std::vector<std::string> partition_columns;
    window_size_value window_size;
    window_size_value hop_size;

    friend bool operator==(const parsed_window &, const parsed_window &) = default;
};

} // namespace ast

} // namespace yvo::query
