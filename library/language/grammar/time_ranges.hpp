#pragma once

// Ranges of absolute time: RANGE(begin, end), RANGE(begin, +/-duration),
// bracketed lists of them, the bounds of a scalar subquery's range, and the
// WITH MONTHS / DAYS / TIME IN filter clauses.

#include "language/grammar/parse_context.hpp"
#include "language/grammar/time_keywords.hpp"
#include "language/parse/time_literals.hpp"
#include "time/interval.hpp"

#include <vector>

namespace yvo::query::grammar {

// point , point | +duration | -duration: the two points in the order
// written, the second moved from the first by a duration. Fails softly.
bool parse_time_bounds(parse_context & context, timespec & first, timespec & second);

// [RANGE] ( point , point | +duration | -duration ), ordered. After the
// optional RANGE it does not fail softly.
bool parse_time_range(parse_context & context, time::interval & range);
// One time range, or "[" ranges "]" sorted without duplicates.
bool parse_time_range_list(parse_context & context, time::interval_list & ranges);
// [RANGE] ( name | point , name | +duration | -duration | point ).
bool parse_sub_time_range(parse_context & context, sub_time_interval & range);

// WITH MONTHS IN list, WITH DAYS IN list, WITH TIME IN list. Without both
// words they fail softly and consume nothing.
bool parse_months_filter(parse_context & context, std::vector<time::month_range> & months);
bool parse_weekdays_filter(parse_context & context, std::vector<time::weekday_range> & weekdays);
bool parse_times_filter(parse_context & context, std::vector<ns_interval> & times);

} // namespace yvo::query::grammar
