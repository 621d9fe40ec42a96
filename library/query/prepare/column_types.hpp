#pragma once

// What the preparation passes say about a column's type: which aggregations
// it accepts, and its name in messages.

#include "language/parse/aggregation_type.hpp"
#include "records/tables/column_type.hpp"

#include <string>

namespace yvo::query {

// Numbers accept every aggregation; timestamps those that pick, count or
// collect rows; blobs, strings and symbols those that pick or count; any
// other type none.
bool column_type_accepts(kernel::column_type type, aggregation_type applied) noexcept;

// Whether values of these two types can be one value where the rows of
// several tables meet: equal types, and texts of any kind (a symbol stands
// for its text, a blob for its bytes).
bool column_types_meet(kernel::column_type a, kernel::column_type b) noexcept;

// "DOUBLE", "BLOB", "INT64", "TIMESTAMP", "STRING", "SYMBOL", "UNKNOWN" (6),
// "UNINITIALIZED" (255), else the number.
std::string column_type_label(kernel::column_type type);

} // namespace yvo::query
