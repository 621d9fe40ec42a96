#include "language/grammar/time_generators.hpp"

#include "language/grammar/durations.hpp"
#include "language/grammar/time_ranges.hpp"

namespace yvo::query::grammar {

namespace {

const std::string & quoted(char c)
{
    static const std::string texts[] = {quoted_description("("), quoted_description(","),
                                        quoted_description(")")};
    return c == '(' ? texts[0] : c == ',' ? texts[1] : texts[2];
}

} // namespace

bool parse_time_ranges_join(parse_context & context, time_ranges_join_spec & out)
{
    time_ranges_join_spec read;
    context.no_case("RANGE");
    context.expect(context.character('('), quoted('('));
    timespec first;
    timespec second;
    context.expect(parse_time_bounds(context, first, second), "<time ranges impl>");
    read.ranges = make_time_interval_list(first, second);
    context.expect(context.character(','), quoted(','));
    context.skip();
    context.expect(parse_unsigned_datetime_duration(context, read.step), unnamed_rule);
    context.expect(context.character(')'), quoted(')'));
    parse_months_filter(context, read.months);
    parse_weekdays_filter(context, read.weekdays);
    parse_times_filter(context, read.times);
    out = std::move(read);
    return true;
}

bool parse_grouped_time_range(parse_context & context, grouped_time_interval & value)
{
    backtrack rule{context};
    timespec first;
    timespec second;
    if (!parse_time_bounds(context, first, second) || !context.character(',')) return false;
    time::duration step;
    context.skip();
    if (!parse_datetime_duration(context, step) && !context.whole_word("$timestamp")) return false;
    const time::interval span = make_time_interval(first, second);
    value = {span.begin, span.end, step};
    return rule.keep(true);
}

} // namespace yvo::query::grammar
