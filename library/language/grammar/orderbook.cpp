#include "language/grammar/common_clauses.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/select.hpp"
#include "language/grammar/separated_list.hpp"
#include "language/grammar/statement_keywords.hpp"
#include "language/grammar/time_generators.hpp"
#include "language/grammar/timespec_literal.hpp"

namespace yvo::query::grammar {

namespace {

constexpr std::string_view orderbook_text =
    "((SELECT...), (P.I.T or RANGE...), OFFSETS=..., ENGINE=..., PRODUCT=..., "
    "MODE=..., MAX_LEVEL=...)";
constexpr std::string_view time_definition_text = "date or (start,end,interval) or (date1, date2,...)";

const symbols_parser<finance::execution_engine_type> & engine_table()
{
    static const symbols_parser<finance::execution_engine_type> table{"engine", engine_symbols()};
    return table;
}

const symbols_parser<finance::execution_mode> & mode_table()
{
    static const symbols_parser<finance::execution_mode> table{"mode", mode_symbols()};
    return table;
}

// A point (end one nanosecond later, zero step) or ( grouped range ).
bool parse_point_or_range(parse_context & context, grouped_time_interval & interval)
{
    if (timespec point; parse_generalized_timespec(context, point)) {
        interval.begin = point;
        interval.end = point;
        interval.end += std::chrono::nanoseconds{1};
        interval.step = {};
        return true;
    }
    {
        backtrack open{context};
        if (!open.keep(context.character('('))) return false;
    }
    context.expect(parse_grouped_time_range(context, interval));
    expect_recorded_character(context, "')'", ')');
    return true;
}

bool parse_time_definition(parse_context & context, ast::orderbook_time_definition & definition)
{
    if (std::vector<timespec> points; parse_timepoints_list(context, points)) {
        definition = std::move(points);
        return true;
    }
    if (ast::parsed_select select; parse_select_statement(context, select)) {
        definition = std::move(select);
        return true;
    }
    if (grouped_time_interval interval; parse_point_or_range(context, interval)) {
        definition = interval;
        return true;
    }
    return false;
}

// [, OFFSETS = ( duration {, duration} )]
void parse_offsets_clause(parse_context & context, std::vector<std::chrono::nanoseconds> & offsets)
{
    {
        backtrack clause{context};
        if (!context.character(',')) return;
        context.record("OFFSETS");
        if (!clause.keep(context.whole_word("OFFSETS"))) return;
    }
    expect_recorded_character(context, "'='", '=');
    expect_recorded_character(context, "'('", '(');
    std::vector<std::int64_t> read;
    context.skip();
    context.expect(parse_separated(context, read, [&](std::int64_t & nanoseconds) {
        context.skip();
        return parse_time_duration(context, nanoseconds);
    }));
    expect_recorded_character(context, "')'", ')');
    offsets.clear();
    for (const std::int64_t nanoseconds : read)
        offsets.emplace_back(nanoseconds);
}

// [, KEYWORD = value]: the default without the comma and the keyword.
template <typename T, typename Value>
void parse_level_option(parse_context & context, std::string_view keyword, std::string_view text, T & field,
                        T absent, Value read_value)
{
    field = absent;
    {
        backtrack option{context};
        if (!context.character(',')) return;
        context.record(keyword);
        if (!option.keep(context.whole_word(keyword))) return;
    }
    expect_recorded_character(context, "'='", '=');
    context.record(text);
    expect_lexeme(context, [&] { return read_value(field); });
}

void parse_level_clause(parse_context & context, ast::parsed_orderbook_level & level)
{
    parse_level_option(context, "MAX_LEVEL", "positive integer", level.max_level, std::uint64_t{0},
                       [&](std::uint64_t & value) { return context.raw_unsigned(value); });
    const auto real = [&](double & value) { return parse_real(context, value, false); };
    parse_level_option(context, "LEVEL_ABS_DELTA", "positive float", level.level_abs_delta, -1.0, real);
    parse_level_option(context, "LEVEL_REL_DELTA", "positive float", level.level_rel_delta, -1.0, real);
}

} // namespace

bool parse_orderbook_statement(parse_context & context, ast::parsed_orderbook & statement)
{
    if (!context.whole_word("ORDERBOOK")) return false;
    ast::parsed_orderbook read;
    expect_recorded_character(context, orderbook_text, '(');
    expect_recorded_character(context, "SELECT", '(');
    context.expect(parse_select_statement(context, read.source));
    expect_recorded_character(context, "')'", ')');
    expect_recorded_character(context, "','", ',');
    context.record(time_definition_text);
    context.expect(parse_time_definition(context, read.time_definition));
    parse_offsets_clause(context, read.offsets);
    expect_recorded_character(context, "','", ',');
    expect_recorded_keyword(context, "ENGINE", "ENGINE");
    expect_recorded_character(context, "'='", '=');
    expect_symbol(context, engine_table(), read.engine);
    expect_recorded_character(context, "','", ',');
    expect_recorded_keyword(context, "PRODUCT", "PRODUCT");
    expect_recorded_character(context, "'='", '=');
    expect_lexeme(context, [&] { return parse_quoted_string(context, read.product); });
    expect_recorded_character(context, "','", ',');
    expect_recorded_keyword(context, "MODE", "MODE");
    expect_recorded_character(context, "'='", '=');
    expect_symbol(context, mode_table(), read.mode);
    parse_level_clause(context, read.level);
    expect_recorded_character(context, "')'", ')');
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
