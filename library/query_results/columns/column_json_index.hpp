#pragma once

// Selecting a value inside the JSON texts of a string column.

#include "language/parse/json_path.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <memory>

namespace yvo::query {

// One string point per input point: the selected value in compact JSON (a
// string without its quotes). A row that is not JSON, or that the path
// cannot follow, gives an empty value; a column that is not of the string
// kind gives empty values throughout. A stored text's one terminating zero
// byte is not part of the document.
std::shared_ptr<timestamped_column> apply_json_index(const std::shared_ptr<timestamped_column> & column,
                                                     const json_path & path);

} // namespace yvo::query
