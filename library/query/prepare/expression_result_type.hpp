#pragma once

// The column type a select item will produce, derived from its tree alone:
// literal kinds, operator kinds, the aggregation applied and the declared
// types of the table's columns. Nothing is read or sent.

#include "language/parse/expression.hpp"
#include "query/statement/table_info.hpp"
#include "records/tables/column_type.hpp"

#include <optional>

namespace yvo::query {

// No value when the tree gives none (a column the table lacks, a power or a
// logarithm); the null literal gives the unknown type (6), which is a value.
// A sub-select's column is typed from the sub-select's own table, found in
// `tables` or `sub_select_tables` (none when neither holds it).
std::optional<kernel::column_type> expression_result_type(const expression & tree, const table_info & table,
                                                          const table_map & tables = {},
                                                          const table_map & sub_select_tables = {});

} // namespace yvo::query
