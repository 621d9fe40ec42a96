#pragma once

#include "language/grammar/keyword_table.hpp"
#include "language/grammar/parse_context.hpp"
#include "language/parse/find_request.hpp"

namespace yvo::query::grammar {

// The TYPE table of FIND: "entry_type (one of BLOB, ..., DEQUE or TS)".
const symbols_parser<kernel::entry_type> & entry_types();

// FIND(criterion [AND criterion]... [, RECURSIVE=TRUE|FALSE]), blanks skipped
// before every element. Fails softly unless the letters FIND begin the text
// (no whole-word test); after them every mismatch is an expectation failure.
bool parse_find_statement(parse_context & context, find_request & request);

} // namespace yvo::query::grammar
