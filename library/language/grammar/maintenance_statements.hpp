#pragma once

// DROP TABLE, DELETE, UPDATE, TRIM TABLE and REPAIR TABLE. Each fails softly
// until it has read the words that tell it from the other statements of its
// first word (DROP TABLE, DELETE FROM, UPDATE sources SET, TRIM, REPAIR
// TABLE), leaving its own text in the sink; after them it succeeds or ends
// the parse.

#include "language/grammar/parse_context.hpp"
#include "language/parse/maintenance_statements.hpp"
#include "language/parse/point_value.hpp"

namespace yvo::query::grammar {

bool parse_drop_table_statement(parse_context & context, ast::parsed_drop_table & statement);
bool parse_delete_statement(parse_context & context, ast::parsed_delete & statement);
bool parse_update_statement(parse_context & context, ast::parsed_update & statement);
bool parse_trim_statement(parse_context & context, ast::parsed_trim & statement);
bool parse_repair_table_statement(parse_context & context, ast::parsed_repair_table & statement);

// The condition of a literal of UPDATE's SET: NULL the null value, the others
// the alternative of the same kind.
conditional_expression point_to_expr(const point_value & value);

// [IN time ranges], the default time range without IN; `record_in` records
// "IN" before the keyword is tried.
void parse_optional_time_ranges(parse_context & context, time_ranges_spec & ranges, bool record_in);

} // namespace yvo::query::grammar
