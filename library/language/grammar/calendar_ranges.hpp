#pragma once

// Ranges of times of day, weekdays and months, one at a time or as a
// bracketed list: RANGE(09:00, 17:30), (18:00, -2h 30min),
// RANGE(monday, friday), [RANGE(nov, feb), (jun, jul)]. Blanks are skipped
// before every element. After the optional word RANGE everything is past the
// point of no return.

#include "language/grammar/parse_context.hpp"
#include "language/grammar/time_keywords.hpp"
#include "time/calendar_filters.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace yvo::query::grammar {

// [RANGE] ( time of day , end ) where end is a time of day, +duration or
// -duration; the two ends in ascending order, unwrapped.
bool parse_ns_range(parse_context & context, ns_interval & range);
// [RANGE] ( weekday , weekday ), as written.
bool parse_weekdays_range(parse_context & context, time::weekday_range & range);
// [RANGE] ( month , month ), as written.
bool parse_months_range(parse_context & context, time::month_range & range);

// Sorted and rid of exact duplicates; nothing is merged.
template <typename List> List order_ranges(List ranges)
{
    auto key = [](const auto & r) {
        if constexpr (requires { r.first; })
            return std::pair{r.first, r.last};
        else
            return std::pair{r.begin, r.end};
    };
    std::sort(ranges.begin(), ranges.end(), [&](const auto & a, const auto & b) { return key(a) < key(b); });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [&](const auto & a, const auto & b) { return key(a) == key(b); }),
                 ranges.end());
    return ranges;
}

// "[" range [, range]... "]" (ordered) or one range. Without "[" the single
// range is tried, and it does not fail softly.
template <typename List, typename Range>
bool parse_multi_ranges(parse_context & context, List & ranges, Range parse_range)
{
    using value_type = typename List::value_type;
    if (const char * start = context.pos; context.character('[')) {
        List read;
        value_type one{};
        context.expect(parse_range(context, one), unnamed_rule);
        read.push_back(one);
        while (context.character(',')) {
            context.expect(parse_range(context, one), unnamed_rule);
            read.push_back(one);
        }
        static const std::string close = quoted_description("]");
        context.expect(context.raw_character(']'), close);
        ranges = order_ranges(std::move(read));
        return true;
    } else {
        context.pos = start;
    }
    value_type one{};
    if (!parse_range(context, one)) return false;
    ranges = List{one};
    return true;
}

} // namespace yvo::query::grammar
