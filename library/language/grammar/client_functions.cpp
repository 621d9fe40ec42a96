#include "language/grammar/client_functions.hpp"

#include "language/grammar/expression.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/separated_list.hpp"
#include "language/parse/lower_expression.hpp"

namespace yvo::query::grammar {

namespace {

// aggregation ( expression )
bool parse_aggregation(parse_context & context, expression & value)
{
    backtrack rule{context};
    context.skip();
    const auto word = match_aggregation_word({context.pos, context.left()});
    if (!word) return false;
    context.pos += word->second;
    expression operand;
    if (!context.character('(') || !parse_value_expression(context, operand) || !context.character(')'))
        return false;
    value = make_aggregation(word->first, std::move(operand));
    return rule.keep(true);
}

bool parse_aggregation_timestamp(parse_context & context, expression & value)
{
    backtrack rule{context};
    expression aggregation;
    if (!parse_aggregation(context, aggregation) || !context.character('.')) return false;
    static const std::string timestamp = quoted_description("$timestamp");
    context.expect(context.text("$timestamp"), timestamp);
    bool ok = true;
    value = make_agg_timestamp(std::move(aggregation), ok);
    return rule.keep(ok);
}

bool parse_entry(parse_context & context, aggregated_table_function & entry)
{
    backtrack rule{context};
    expression value;
    if (!parse_aggregation_timestamp(context, value) && !parse_aggregation(context, value)) return false;
    std::string name;
    if (!context.no_case("OVER") || !context.no_case("$window") || !context.no_case("AS")) return false;
    context.skip();
    if (!parse_identifier_string(context, name)) return false;
    entry = aggregated_table_function{std::move(value), std::move(name)};
    return rule.keep(true);
}

} // namespace

bool parse_value_expression(parse_context & context, expression & value)
{
    backtrack rule{context};
    ast::node node;
    if (!parse_expression(context, node)) return false;
    bool ok = false;
    auto lowered = lower_ast_node(node, ok);
    if (!ok) return false;
    value = std::move(lowered);
    return rule.keep(true);
}

bool parse_client_function(parse_context & context, client_function & item)
{
    backtrack rule{context};
    context.skip();
    const char * start = context.pos;
    ast::node node;
    if (!parse_expression(context, node)) return false;
    const std::string_view text{start, static_cast<std::size_t>(context.pos - start)};
    return rule.keep(make_client_function_from_ast(text, node, item));
}

bool parse_client_functions(parse_context & context, std::list<client_function> & items)
{
    return parse_separated(context, items,
                           [&](client_function & item) { return parse_client_function(context, item); });
}

bool parse_aggregated_table_function(parse_context & context, aggregated_table_function & entry)
{
    if (parse_entry(context, entry)) return true;
    backtrack rule{context};
    context.skip();
    std::string column;
    if (!parse_identifier_string(context, column)) return false;
    entry = aggregated_table_function{identifier{std::move(column)}, {}};
    return rule.keep(true);
}

bool parse_aggregated_table_function_list(parse_context & context, aggregated_table_function_list & entries)
{
    return parse_separated(context, entries, [&](aggregated_table_function & entry) {
        return parse_aggregated_table_function(context, entry);
    });
}

} // namespace yvo::query::grammar
