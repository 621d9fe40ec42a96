#include "language/grammar/calendar_ranges.hpp"

#include "language/grammar/durations.hpp"
#include "language/grammar/time_of_day.hpp"

namespace yvo::query::grammar {

namespace {

const std::string & open_parenthesis()
{
    static const std::string text = quoted_description("(");
    return text;
}

const std::string & close_parenthesis()
{
    static const std::string text = quoted_description(")");
    return text;
}

// [RANGE] ( body ): the body and both parentheses are expected.
template <typename Body>
bool parse_parenthesised_range(parse_context & context, std::string_view body_name, Body body)
{
    context.no_case("RANGE");
    context.expect(context.character('('), open_parenthesis());
    context.expect(body(), body_name);
    context.expect(context.character(')'), close_parenthesis());
    return true;
}

bool parse_signed_end(parse_context & context, char sign, std::int64_t start, std::int64_t & end)
{
    if (!context.character(sign)) return false;
    context.skip();
    std::int64_t length = 0;
    context.expect(parse_time_duration(context, length), unnamed_rule);
    std::int64_t moved = 0;
    const bool overflowed = sign == '-' ? __builtin_sub_overflow(start, length, &moved)
                                        : __builtin_add_overflow(start, length, &moved);
    if (overflowed) {
        context.record(duration_in_range);
        context.fail(duration_in_range);
    }
    end = moved;
    return true;
}

bool parse_hours_range_body(parse_context & context, ns_interval & range)
{
    backtrack rule{context};
    std::int64_t start = 0;
    context.skip();
    if (!parse_clock_time(context, start)) return false;
    static const std::string comma = quoted_description(",");
    context.expect(context.character(','), comma);
    std::int64_t end = 0;
    const char * before = context.pos;
    if (!parse_signed_end(context, '-', start, end)) {
        context.pos = before;
        if (!parse_signed_end(context, '+', start, end)) {
            context.pos = before;
            context.skip();
            context.expect(parse_clock_time(context, end), unnamed_rule);
        }
    }
    range = make_time_ns_interval(start, end);
    return rule.keep(true);
}

template <typename Range>
bool parse_named_range(parse_context & context, const keyword_set<std::uint8_t> & words, Range & range)
{
    return parse_parenthesised_range(context, unnamed_rule, [&] {
        backtrack group{context};
        std::uint8_t first = 0;
        std::uint8_t last = 0;
        context.skip();
        if (!words.match(context, first) || !context.character(',')) return false;
        context.skip();
        if (!words.match(context, last)) return false;
        range = Range{first, last};
        return group.keep(true);
    });
}

} // namespace

bool parse_ns_range(parse_context & context, ns_interval & range)
{
    return parse_parenthesised_range(context, "<hours range impl>",
                                     [&] { return parse_hours_range_body(context, range); });
}

bool parse_weekdays_range(parse_context & context, time::weekday_range & range)
{
    return parse_named_range(context, predefined_weekday(), range);
}

bool parse_months_range(parse_context & context, time::month_range & range)
{
    return parse_named_range(context, predefined_month(), range);
}

} // namespace yvo::query::grammar
