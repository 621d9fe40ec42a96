#include "language/grammar/over_clause.hpp"

#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/identifiers.hpp"

namespace yvo::query::grammar {

namespace {

bool parse_identifier_text(parse_context & context, std::string & text)
{
    backtrack rule{context};
    context.skip();
    return rule.keep(parse_identifier_string(context, text));
}

// A sign then a duration; "-" gives the opposite span, every field negated.
bool parse_signed_duration(parse_context & context, char sign, time::duration & value)
{
    backtrack rule{context};
    if (!context.character(sign)) return false;
    context.skip();
    time::duration read;
    if (!parse_datetime_duration(context, read)) return false;
    if (sign == '-' && !negate(read)) {
        context.record(duration_in_range);
        context.fail(duration_in_range);
    }
    value = read;
    return rule.keep(true);
}

bool parse_timestamp_offset(parse_context & context, range_clause::timestamp_offset & offset)
{
    backtrack rule{context};
    if (!context.text("$timestamp")) return false;
    time::duration span;
    if (parse_signed_duration(context, '-', span) || parse_signed_duration(context, '+', span))
        offset.offset = span;
    else
        offset.offset = {};
    return rule.keep(true);
}

bool parse_bound(parse_context & context, range_clause::frame_bound & bound)
{
    backtrack rule{context};
    if (context.text("$unbounded")) {
        bound = std::monostate{};
        return rule.keep(true);
    }
    context.pos = rule.mark();
    if (range_clause::timestamp_offset offset; parse_timestamp_offset(context, offset)) {
        bound = offset;
        return rule.keep(true);
    }
    if (timespec point; parse_generalized_timespec(context, point)) {
        bound = point;
        return rule.keep(true);
    }
    if (time::duration span;
        parse_signed_duration(context, '-', span) || parse_signed_duration(context, '+', span)) {
        bound = span;
        return rule.keep(true);
    }
    return false;
}

// PARTITION BY name [, name]...: after PARTITION the rest is required.
bool parse_partition(parse_context & context, partition_clause & partition)
{
    backtrack rule{context};
    if (!rule.keep(context.no_case("PARTITION"))) return false;
    context.expect(context.no_case("BY"));
    std::vector<std::string> columns;
    std::string column;
    context.skip();
    context.expect(parse_identifier_text(context, column));
    columns.push_back(std::move(column));
    while (context.character(',')) {
        context.skip();
        context.expect(parse_identifier_text(context, column));
        columns.push_back(std::move(column));
    }
    partition.columns = std::move(columns);
    return true;
}

// RANGE ( bound , bound ): a soft sequence; the comma of a WINDOW definition
// must not run into a word.
bool parse_frame(parse_context & context, range_clause & range, bool whole_word_comma)
{
    backtrack rule{context};
    range_clause read;
    if (!context.no_case("RANGE") || !context.character('(') || !parse_bound(context, read.begin))
        return false;
    context.record(whole_word_comma ? "," : "','");
    if (!context.character(',')) return false;
    if (whole_word_comma && !context.at_end() && is_word_char(context.peek())) return false;
    if (!parse_bound(context, read.end) || !context.character(')')) return false;
    range = std::move(read);
    return rule.keep(true);
}

bool parse_window_reference(parse_context & context, over_clause & over)
{
    backtrack rule{context};
    context.skip();
    {
        const char * start = context.pos;
        const bool excluded = context.raw_no_case("PARTITION") || context.raw_no_case("RANGE");
        context.pos = start;
        if (excluded) return false;
    }
    std::string name;
    if (!parse_identifier_string(context, name)) return false;
    over = over_clause{};
    over.window_name = std::move(name);
    return rule.keep(true);
}

void parse_window_specification(parse_context & context, over_clause & over, bool whole_word_comma)
{
    over = over_clause{};
    parse_partition(context, over.partition);
    parse_frame(context, over.range, whole_word_comma);
}

const std::string & close_description()
{
    static const std::string text = quoted_description(")");
    return text;
}

} // namespace

bool parse_over_clause(parse_context & context, over_clause & over)
{
    context.record("OVER");
    if (!context.whole_word("OVER")) return false;
    static const std::string open = quoted_description("(");
    context.expect(context.character('('), open);
    over_clause read;
    if (!parse_window_reference(context, read)) parse_window_specification(context, read, false);
    context.expect(context.character(')'), close_description());
    over = std::move(read);
    return true;
}

bool parse_named_window(parse_context & context, over_clause & over)
{
    const char * start = context.pos;
    if (!context.no_case("WINDOW")) {
        context.pos = start;
        return false;
    }
    std::string name;
    context.skip();
    context.expect(parse_identifier_string(context, name));
    context.record("AS");
    context.expect(context.whole_word("AS"), quoted_description("AS"));
    static const std::string open = quoted_description("(");
    context.expect(context.character('('), open);
    over_clause read;
    parse_window_specification(context, read, true);
    context.expect(context.character(')'), close_description());
    read.window_name = std::move(name);
    over = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
