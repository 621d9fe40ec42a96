#pragma once

// The grammars that embed a value expression: a lowered expression, the
// items of a select list, and the entries of an aggregated table.

#include "language/grammar/parse_context.hpp"
#include "language/parse/client_function.hpp"

#include <list>

namespace yvo::query::grammar {

// An expression that lowers into an expression tree; one that does not
// fails softly with the position where it was.
bool parse_value_expression(parse_context & context, expression & value);

// expression [AS name]; refused softly when it has no client function form.
// The item is filled where it stands: pass a new record, and drop it after a
// refusal (it may be partly filled).
bool parse_client_function(parse_context & context, client_function & item);
// item [, item]...: a comma not followed by an item is left unread.
bool parse_client_functions(parse_context & context, std::list<client_function> & items);

// agg(expr)[.$timestamp] OVER $window AS name, or a bare column name.
bool parse_aggregated_table_function(parse_context & context, aggregated_table_function & entry);
bool parse_aggregated_table_function_list(parse_context & context, aggregated_table_function_list & entries);

} // namespace yvo::query::grammar
