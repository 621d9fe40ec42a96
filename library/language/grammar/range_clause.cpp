#include "language/grammar/range_clause.hpp"

#include "language/grammar/datepart.hpp"
#include "language/grammar/time_ranges.hpp"

namespace yvo::query::grammar {

bool parse_time_ranges_spec(parse_context & context, time_ranges_spec & out)
{
    time_ranges_spec read;
    context.record("[RANGE(begin, end or +/-offset), ...]");
    context.expect(parse_time_range_list(context, read.ranges));
    parse_months_filter(context, read.months);
    parse_weekdays_filter(context, read.weekdays);
    std::vector<ns_interval> times;
    if (parse_times_filter(context, times))
        for (const auto & t : times)
            read.time_windows.push_back({t.first, t.last});
    {
        backtrack step{context};
        context.record("WITH");
        time::datepart_spec datepart;
        if (context.whole_word("WITH") && parse_datepart(context, datepart)) {
            step.keep(true);
            read.datepart = datepart;
        }
    }
    out = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
