#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/order_by_clause.hpp"

#include <vector>

namespace yvo::query::grammar {

// ORDER BY expression [ASC|DESC], ...: fails softly without the whole word
// ORDER. The direction is a table key read as a prefix (DESCENDING reads
// DESC and leaves ENDING).
bool parse_order_by_clause(parse_context & context, std::vector<ast::order_by_clause> & items);

} // namespace yvo::query::grammar
