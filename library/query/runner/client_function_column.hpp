#pragma once

#include "language/parse/client_function.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yvo::query {

// One output item with its values for one table; the column is shared with
// whoever else holds it.
struct client_function_column
{
    client_function function;
    std::shared_ptr<timestamped_column> column;
};

// What finalization hands to row building: per table name, in name order,
// that table's output columns.
using client_function_columns = std::map<std::string, std::vector<client_function_column>>;

} // namespace yvo::query
