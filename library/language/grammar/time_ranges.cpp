#include "language/grammar/time_ranges.hpp"

#include "language/grammar/calendar_ranges.hpp"
#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/identifiers.hpp"
#include "time/gregorian_iterator.hpp"

namespace yvo::query::grammar {

namespace {

// The printed description of the group "(" body ")".
std::string group_description(std::string_view body)
{
    return "<sequence>" + quoted_description("(") + "<" + std::string{body} + ">" + quoted_description(")");
}

template <typename Body>
bool parse_range_group(parse_context & context, const std::string & description, Body body)
{
    context.no_case("RANGE");
    backtrack group{context};
    const bool matched = context.character('(') && body() && context.character(')');
    // The failure is reported where the group began.
    if (!matched) context.pos = group.mark();
    context.expect(group.keep(matched), description);
    return true;
}

// '-' or '+' then a duration.
bool parse_offset(parse_context & context, char sign, time::duration & offset)
{
    backtrack rule{context};
    if (!context.character(sign)) return false;
    context.skip();
    return rule.keep(parse_datetime_duration(context, offset));
}

bool parse_time_range_body(parse_context & context, time::interval & range)
{
    timespec begin;
    timespec end;
    if (!parse_time_bounds(context, begin, end)) return false;
    range = make_time_interval(begin, end);
    return true;
}

bool parse_bound_name(parse_context & context, identifier & name)
{
    backtrack rule{context};
    context.skip();
    return rule.keep(parse_qualified_identifier(context, name));
}

bool parse_sub_time_range_body(parse_context & context, sub_time_interval & range)
{
    backtrack rule{context};
    sub_time_interval read;
    if (identifier name; parse_bound_name(context, name))
        read.begin = std::move(name);
    else if (timespec point; parse_generalized_timespec(context, point))
        read.begin = point;
    else
        return false;
    if (!context.character(',')) return false;
    time::duration offset;
    if (identifier name; parse_bound_name(context, name))
        read.end = std::move(name);
    else if (parse_offset(context, '-', offset))
    {
        if (!negate(offset))
        {
            context.record(duration_in_range);
            context.fail(duration_in_range);
        }
        read.end = offset;
    }
    else if (parse_offset(context, '+', offset))
        read.end = offset;
    else if (timespec point; parse_generalized_timespec(context, point))
        read.end = point;
    else
        return false;
    range = std::move(read);
    return rule.keep(true);
}

template <typename List, typename Range>
bool parse_filter(parse_context & context, std::string_view kind, List & list, Range parse_range)
{
    backtrack words{context};
    if (!context.whole_word("WITH") || !context.whole_word(kind)) return false;
    words.keep(true);
    static const std::string in = quoted_description("in");
    context.expect(context.no_case("IN"), in);
    List read;
    context.expect(parse_multi_ranges(context, read, parse_range), unnamed_rule);
    list = std::move(read);
    return true;
}

} // namespace

bool parse_time_bounds(parse_context & context, timespec & first, timespec & second)
{
    backtrack rule{context};
    if (!parse_generalized_timespec(context, first) || !context.character(',')) return false;
    time::duration offset;
    if (parse_offset(context, '-', offset))
        second = time::operator-(first, offset);
    else if (parse_offset(context, '+', offset))
        second = time::operator+(first, offset);
    else if (!parse_generalized_timespec(context, second))
        return false;
    return rule.keep(true);
}

bool parse_time_range(parse_context & context, time::interval & range)
{
    static const std::string description = group_description("time ranges impl");
    return parse_range_group(context, description, [&] { return parse_time_range_body(context, range); });
}

bool parse_time_range_list(parse_context & context, time::interval_list & ranges)
{
    return parse_multi_ranges(context, ranges, parse_time_range);
}

bool parse_sub_time_range(parse_context & context, sub_time_interval & range)
{
    static const std::string description = group_description("sub time range impl");
    return parse_range_group(context, description, [&] { return parse_sub_time_range_body(context, range); });
}

bool parse_months_filter(parse_context & context, std::vector<time::month_range> & months)
{
    return parse_filter(context, "MONTHS", months, parse_months_range);
}

bool parse_weekdays_filter(parse_context & context, std::vector<time::weekday_range> & weekdays)
{
    return parse_filter(context, "DAYS", weekdays, parse_weekdays_range);
}

bool parse_times_filter(parse_context & context, std::vector<ns_interval> & times)
{
    return parse_filter(context, "TIME", times, parse_ns_range);
}

} // namespace yvo::query::grammar
