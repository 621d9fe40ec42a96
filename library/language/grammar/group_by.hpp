#pragma once

#include "language/grammar/parse_context.hpp"
#include "language/parse/group_by_item.hpp"

namespace yvo::query::grammar {

// GROUP BY item, ...: an item is WITH_DAY_START(start, duration),
// WITH_START(start, duration), a duration or a column; a start is AS RANGE or
// a time of day. Fails softly without the whole word GROUP.
bool parse_group_by_clause(parse_context & context, ast::group_by_list & items);

} // namespace yvo::query::grammar
