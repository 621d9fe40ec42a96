#pragma once

// The conditions most filters are written in, read straight into the
// condition tree instead of into a parse tree that is then lowered: bare
// columns, short numbers and quoted texts, parentheses, NOT, the comparisons
// and the arithmetic between them, AND and OR, [NOT] IN over a list of
// literals, [NOT] BETWEEN and IS [NOT] NULL. The reader chooses at each step
// as the expression grammar does (expression_lexemes.hpp) and builds what the
// lowering would build from that grammar's tree; at anything else (another
// form, a text that fails, a length or a nesting near the depth limits) it
// gives up, and the caller reads the text through the expression grammar,
// which then gives every error text, hint and limit as it always did.

#include "language/conditions/conditional_expression.hpp"
#include "language/grammar/parse_context.hpp"

namespace yvo::query::grammar {

// Blanks before the condition are skipped. True with `condition` assigned
// and the position after the condition; false with the position, the
// expectation text and `condition` as they were.
bool parse_plain_condition(parse_context & context, conditional_expression & condition);

} // namespace yvo::query::grammar
