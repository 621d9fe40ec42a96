#include "language/grammar/condition.hpp"

#include "language/conditions/lower_condition.hpp"
#include "language/grammar/expression.hpp"
#include "language/grammar/plain_condition.hpp"

namespace yvo::query::grammar {

bool parse_condition(parse_context & context, conditional_expression & condition)
{
    // The common forms straight into the condition tree; the expression
    // grammar and the lowering read the rest, and every text that fails.
    if (parse_plain_condition(context, condition)) return true;
    backtrack rule{context};
    ast::node node;
    if (!parse_expression(context, node)) return false;
    auto lowered = to_conditional_expression(node);
    if (!lowered) return false;
    condition = std::move(*lowered);
    return rule.keep(true);
}

bool parse_keyword_condition(parse_context & context, std::string_view keyword,
                             conditional_expression & condition)
{
    if (!context.whole_word(keyword)) return false;
    context.record("[NOT] condition [AND or OR condition ...]");
    const char * start = context.pos;
    const bool matched = parse_condition(context, condition);
    if (!matched) {
        // Reported where the condition should begin.
        context.pos = start;
        context.skip();
    }
    context.expect(matched);
    return true;
}

bool parse_where_clause(parse_context & context, conditional_expression & condition)
{
    return parse_keyword_condition(context, "WHERE", condition);
}

bool parse_prewhere_clause(parse_context & context, conditional_expression & condition)
{
    return parse_keyword_condition(context, "PREWHERE", condition);
}

bool parse_having_clause(parse_context & context, conditional_expression & condition)
{
    return parse_keyword_condition(context, "HAVING", condition);
}

} // namespace yvo::query::grammar
