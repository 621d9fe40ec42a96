#pragma once

#include "records/tables/column_type.hpp"

#include <string>

namespace yvo::query {

// A column type as the query language writes it: "DOUBLE", "BLOB", "INT64",
// "TIMESTAMP", "STRING", "SYMBOL", "UNKNOWN" (6), else the number.
std::string column_type_text(kernel::column_type type);

} // namespace yvo::query
