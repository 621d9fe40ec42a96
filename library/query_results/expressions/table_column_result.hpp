#pragma once

// What evaluating an expression over a statement's result columns gives:
// one column per table the expression covers, each tagged with its table.

#include "query_results/columns/timestamped_column.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

// An expression's values over the rows of one table. The column is shared
// with whoever else holds it and may be empty (no column for that table).
struct table_column_result
{
    alias<std::string> table;
    std::shared_ptr<timestamped_column> column;
};

// In the order the producing operation left the tables.
using table_column_results = std::vector<table_column_result>;

// One column per table that the expression could be evaluated for, in table
// order; or the code of the failure.
using expression_outcome = std::variant<yvo_error_t, table_column_results>;

} // namespace yvo::query
