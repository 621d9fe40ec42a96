#pragma once

// The table sources of a statement, the list after FROM, ON or a statement's
// own keyword. The plain form takes names and FIND requests; the qualified
// form (the sources of a SELECT and of its join) also takes qualified names
// and AS_TABLES(FIND(...)).

#include "language/grammar/parse_context.hpp"
#include "language/parse/table_sources.hpp"

#include <string>

namespace yvo::query::grammar {

// Why a FIND request cannot be a table source ("no type, found type: blob"),
// empty when it can: it may only ask for tables.
std::string validate_find_request(const find_request & request);

// Record the form's text, then one or more sources separated by ","; an empty
// list is an expectation failure, a trailing "," is left unread.
bool parse_table_sources(parse_context & context, table_source_list & sources);
bool parse_qualified_table_sources(parse_context & context, table_source_list & sources);

} // namespace yvo::query::grammar
