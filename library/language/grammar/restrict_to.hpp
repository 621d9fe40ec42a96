#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/restrict_to_clause.hpp"

namespace yvo::query::grammar {

// RESTRICT TO restriction(column) [BY column, ...]: fails softly without the
// whole word RESTRICT. Without BY the columns are $table, $timestamp.
bool parse_restrict_to_clause(parse_context & context, restrict_to_clause & clause);

} // namespace yvo::query::grammar
