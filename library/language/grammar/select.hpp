#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/parsed_select.hpp"

namespace yvo::query::grammar {

// SELECT list [FROM ...] [IN ...] [PREWHERE ...] [WHERE ...] [RESTRICT TO ...]
// [GROUP BY ...] [INTERPOLATE(...)] [PIVOT ON item] [HAVING ...]
// [WINDOW ..., ...] [ORDER BY ...] [LIMIT n] [OFFSET n], each clause at most
// once and in this order. Fails softly without the whole word SELECT; after
// it, it succeeds or ends the parse. What it leaves unread (a clause out of
// order) is the caller's. `select` should be a new record: an absent PIVOT
// and absent windows leave it untouched.
bool parse_select_statement(parse_context & context, ast::parsed_select & select);

} // namespace yvo::query::grammar
