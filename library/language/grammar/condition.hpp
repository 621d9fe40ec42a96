#pragma once

// A condition: one expression that has a condition form, lowered into the
// condition tree. No syntax of its own.

#include "language/conditions/conditional_expression.hpp"
#include "language/grammar/parse_context.hpp"

namespace yvo::query::grammar {

// Blanks before it are skipped. An expression without a condition form
// fails softly with the position where it was; expectation failures of the
// expression grammar pass through, and an invalid regular expression raises
// query error 4.
bool parse_condition(parse_context & context, conditional_expression & condition);

// The keyword (whole word) then, past the point of no return, a condition.
bool parse_keyword_condition(parse_context & context, std::string_view keyword,
                             conditional_expression & condition);
// WHERE, PREWHERE and HAVING clauses.
bool parse_where_clause(parse_context & context, conditional_expression & condition);
bool parse_prewhere_clause(parse_context & context, conditional_expression & condition);
bool parse_having_clause(parse_context & context, conditional_expression & condition);

} // namespace yvo::query::grammar
