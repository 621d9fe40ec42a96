#include "language/grammar/common_clauses.hpp"
#include "language/grammar/condition.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/point.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/select.hpp"
#include "language/grammar/separated_list.hpp"

#include <fmt/format.h>

#include <optional>

namespace yvo::query::grammar {

namespace {

constexpr std::string_view insert_source_text = "SELECT or ($timestamp, column_name, ...)";
constexpr std::string_view first_row_text = "(absolute_time, column_value, ...), ...";

// A literal stands when "," or ")" follows it; anything else is read again
// as an expression from its first character.
bool parse_row_value(parse_context & context, conditional_expression & value)
{
    {
        backtrack literal{context};
        point_value point;
        if (parse_point(context, point)) {
            context.skip();
            if (context.peek() == ',' || context.peek() == ')') {
                value = point_to_expr(point);
                return literal.keep(true);
            }
        }
    }
    return parse_condition(context, value);
}

// ( value, ... ) of exactly `width` values. A row of another width fails
// softly, except the first, whose width is reported as the expected text.
bool parse_value_row(parse_context & context, ast::value_row & row, std::size_t width, bool first)
{
    backtrack rule{context};
    context.skip();
    const char * open = context.pos;
    if (!context.raw_character('(')) return false;
    const char * inside = context.pos;
    ast::value_row read;
    if (!parse_separated(context, read,
                         [&](conditional_expression & value) { return parse_row_value(context, value); })) {
        context.pos = inside;
        context.fail(unnamed_rule);
    }
    context.record("')'");
    expect_character(context, ')');
    if (read.size() != width) {
        if (!first) return false;
        // The report quotes the failed element's description when nothing is
        // recorded: the message lives in the failure itself.
        context.record({});
        context.pos = open;
        context.fail(fmt::format("{} values instead of {}", width, read.size()));
    }
    row = std::move(read);
    return rule.keep(true);
}

bool parse_value_rows(parse_context & context, std::vector<ast::value_row> & rows, std::size_t width)
{
    ast::value_row row;
    if (!parse_value_row(context, row, width, true)) return false;
    rows.push_back(std::move(row));
    for (;;) {
        backtrack next{context};
        if (!context.character(',') || !parse_value_row(context, row, width, false)) break;
        next.keep(true);
        rows.push_back(std::move(row));
    }
    return true;
}

bool parse_column_names(parse_context & context, std::vector<std::string> & names)
{
    return parse_separated(context, names, [&](std::string & name) {
        context.skip();
        return parse_identifier_string(context, name);
    });
}

} // namespace

bool parse_insert_statement(parse_context & context, ast::parsed_insert_table & statement)
{
    if (!context.whole_word("INSERT")) return false;
    expect_recorded_keyword(context, "INTO", "INTO");
    ast::parsed_insert_table read;
    context.record("table_name");
    expect_lexeme(context, [&] { return parse_identifier_string(context, read.table_name); });
    context.record(insert_source_text);

    context.skip();
    const char * source = context.pos;
    std::optional<ast::parsed_select> select;
    if (ast::parsed_select query; parse_select_statement(context, query)) select = std::move(query);

    // The width every row must have. It belongs to this statement alone: a
    // VALUES clause without a column list is compared with no columns, never
    // with the list of an earlier statement.
    std::size_t column_count = 0;
    bool has_columns = false;
    if (optional_character(context, '(')) {
        const char * inside = context.pos;
        if (!parse_column_names(context, read.columns)) {
            context.pos = inside;
            context.fail(unnamed_rule);
        }
        expect_character(context, ')');
        column_count = read.columns.size();
        has_columns = true;
    }

    bool has_rows = false;
    context.record("VALUES");
    if (context.whole_word("VALUES")) {
        context.record(first_row_text);
        context.skip();
        context.expect(parse_value_rows(context, read.rows, column_count));
        has_rows = true;
    }

    const bool rows_form = has_columns && has_rows && !select;
    const bool select_form = select && !has_columns && !has_rows;
    if (!rows_form && !select_form) {
        context.pos = source;
        context.fail(unnamed_rule);
    }
    read.select = std::move(select);
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
