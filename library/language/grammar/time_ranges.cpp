#include "language/grammar/time_ranges.hpp"

#include "language/grammar/calendar_ranges.hpp"
#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/identifiers.hpp"
#include "time/calendar_offset.hpp"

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

// '-' or '+' then a duration. `sign_at` is where the sign stands.
bool parse_offset(parse_context & context, char sign, time::duration & offset, const char *& sign_at)
{
    backtrack rule{context};
    context.skip();
    sign_at = context.pos;
    if (!context.raw_character(sign)) return false;
    context.skip();
    return rule.keep(parse_datetime_duration(context, offset));
}

// A bound that `from` moved by an offset would put past the calendar's reach
// is refused where the offset begins: wrapped around, it would turn the range
// inside out once the bounds are ordered.
[[noreturn]] void refuse_offset(parse_context & context, const char * sign_at)
{
    context.pos = sign_at;
    context.record(offset_within_calendar);
    context.fail(offset_within_calendar);
}

timespec checked_bound(parse_context & context, const timespec & from, char sign,
                       const time::duration & offset, const char * sign_at)
{
    const auto moved = sign == '-' ? time::subtract_offset(from, offset) : time::add_offset(from, offset);
    if (!moved) refuse_offset(context, sign_at);
    return *moved;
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
    const char * sign_at = nullptr;
    // The subquery keeps the offset as written; from a point it is checked
    // here as a range's offset is.
    const auto * from = std::get_if<timespec>(&read.begin);
    if (identifier name; parse_bound_name(context, name))
        read.end = std::move(name);
    else if (parse_offset(context, '-', offset, sign_at)) {
        if (from != nullptr) checked_bound(context, *from, '-', offset, sign_at);
        if (!negate(offset)) {
            context.record(duration_in_range);
            context.fail(duration_in_range);
        }
        read.end = offset;
    } else if (parse_offset(context, '+', offset, sign_at)) {
        if (from != nullptr) checked_bound(context, *from, '+', offset, sign_at);
        read.end = offset;
    } else if (timespec point; parse_generalized_timespec(context, point))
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
    const char * sign_at = nullptr;
    if (parse_offset(context, '-', offset, sign_at))
        second = checked_bound(context, first, '-', offset, sign_at);
    else if (parse_offset(context, '+', offset, sign_at))
        second = checked_bound(context, first, '+', offset, sign_at);
    else if (!parse_generalized_timespec(context, second))
        return false;
    return rule.keep(true);
}

std::optional<range_stop> time_range_stop(std::string_view text)
{
    std::string_view ignored;
    parse_context context{text, &ignored};
    range_part wanted = range_part::open;
    const auto stop = [&] {
        return range_stop{static_cast<std::size_t>(context.pos - context.first), wanted};
    };
    try {
        context.no_case("RANGE");
        if (!context.character('(')) return stop();
        wanted = range_part::begin;
        context.skip();
        if (timespec begin; !parse_generalized_timespec(context, begin)) return stop();
        wanted = range_part::comma;
        if (!context.character(',')) return stop();
        wanted = range_part::end;
        context.skip();
        time::duration offset;
        const char * sign_at = nullptr;
        timespec end;
        if (!parse_offset(context, '-', offset, sign_at) && !parse_offset(context, '+', offset, sign_at) &&
            !parse_generalized_timespec(context, end))
            return stop();
        wanted = range_part::close;
        if (!context.character(')')) return stop();
    } catch (const expectation_failure & failure) {
        return range_stop{static_cast<std::size_t>(failure.where() - context.first), wanted};
    }
    return std::nullopt;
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
