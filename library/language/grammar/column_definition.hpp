#pragma once

#include "language/grammar/keyword_table.hpp"
#include "language/grammar/parse_context.hpp"
#include "language/parse/column_description.hpp"

namespace yvo::query::grammar {

// "column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING,
// TIMESTAMP or SYMBOL)".
const symbols_parser<kernel::column_type> & column_types();

// name TYPE [(symbol_table)] [(number)]. Records "column_name"; a missing
// name or type word is an expectation failure.
bool parse_column_definition(parse_context & context, column_description & column);

} // namespace yvo::query::grammar
