#include "language/grammar/condition.hpp"
#include "language/grammar/from_clause.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/point.hpp"
#include "language/grammar/required_tokens.hpp"
#include "language/grammar/separated_list.hpp"

namespace yvo::query::grammar {

namespace {

// Whether the value ends here: at the end of the statement, before the next
// assignment, or before IN or WHERE. Nothing is moved or recorded.
bool value_ends(parse_context & context)
{
    backtrack after{context};
    context.skip();
    if (context.at_end() || context.peek() == ',' || context.peek() == ';') return true;
    return context.raw_whole_word("IN") || context.raw_whole_word("WHERE");
}

// A literal stands when the value ends after it; anything else is read
// again as an expression from its first character, as INSERT reads its
// values: in a = 2.5 * 2 or a = 1 + a the value is the whole expression.
bool parse_assignment_value(parse_context & context, conditional_expression & value)
{
    {
        backtrack literal{context};
        if (point_value point; parse_point(context, point) && value_ends(context)) {
            value = point_to_expr(point);
            return literal.keep(true);
        }
    }
    return parse_condition(context, value);
}

// column = value
bool parse_assignment(parse_context & context, ast::assignment & assignment)
{
    identifier column;
    {
        backtrack name{context};
        context.skip();
        if (!name.keep(parse_qualified_identifier(context, column))) return false;
    }
    expect_character(context, '=');
    conditional_expression value;
    context.expect(parse_assignment_value(context, value));
    assignment = {std::move(column), std::move(value)};
    return true;
}

} // namespace

conditional_expression point_to_expr(const point_value & value)
{
    return std::visit(
        [](const auto & literal) -> conditional_expression {
            using T = std::decay_t<decltype(literal)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return conditional_expression{null_value{}};
            else
                return conditional_expression{literal};
        },
        value);
}

bool parse_update_statement(parse_context & context, ast::parsed_update & statement)
{
    backtrack rule{context};
    if (!context.whole_word("UPDATE")) return false;
    ast::parsed_update read;
    context.expect(parse_table_sources(context, read.tables));
    context.record("SET");
    if (!context.whole_word("SET")) return false;
    rule.keep(true);
    context.record("column = value, ...");
    context.expect(parse_separated(context, read.assignments,
                                   [&](ast::assignment & item) { return parse_assignment(context, item); }));
    parse_optional_time_ranges(context, read.ranges, true);
    parse_where_clause(context, read.where);
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
