#pragma once

// Ranges of absolute time: RANGE(begin, end), RANGE(begin, +/-duration),
// bracketed lists of them, the bounds of a scalar subquery's range, and the
// WITH MONTHS / DAYS / TIME IN filter clauses.

#include "language/grammar/parse_context.hpp"
#include "language/grammar/time_keywords.hpp"
#include "language/parse/time_literals.hpp"
#include "time/interval.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace yvo::query::grammar {

// What an offset whose bound would leave the calendar is expected to be.
inline constexpr std::string_view offset_within_calendar =
    "an offset that ends within the years -32767 to 32767";

// point , point | +duration | -duration: the two points in the order
// written, the second moved from the first by every unit of a duration.
// Fails softly, except that an offset moving the second point past the
// calendar's reach is an expectation failure at its sign.
bool parse_time_bounds(parse_context & context, timespec & first, timespec & second);

// [RANGE] ( point , point | +duration | -duration ), ordered. After the
// optional RANGE it does not fail softly.
bool parse_time_range(parse_context & context, time::interval & range);
// One time range, or "[" ranges "]" sorted without duplicates.
bool parse_time_range_list(parse_context & context, time::interval_list & ranges);
// [RANGE] ( name | point , name | +duration | -duration | point ), the
// offset kept as written; from a point it must stay within the calendar as
// in a time range.
bool parse_sub_time_range(parse_context & context, sub_time_interval & range);

// The part of a RANGE ( begin , end ) group that a refused range failed at,
// for the hint beside the refusal (which points at the group's start).
enum class range_part
{
    open,
    begin,
    comma,
    end,
    close,
};
struct range_stop
{
    std::size_t at; // the offset in the text given
    range_part wanted;
};
// Reads `text`, which begins with one group as parse_time_range takes it,
// and says where it stops being a time range; none when it reads whole.
std::optional<range_stop> time_range_stop(std::string_view text);

// WITH MONTHS IN list, WITH DAYS IN list, WITH TIME IN list. Without both
// words they fail softly and consume nothing.
bool parse_months_filter(parse_context & context, std::vector<time::month_range> & months);
bool parse_weekdays_filter(parse_context & context, std::vector<time::weekday_range> & weekdays);
bool parse_times_filter(parse_context & context, std::vector<ns_interval> & times);

} // namespace yvo::query::grammar
