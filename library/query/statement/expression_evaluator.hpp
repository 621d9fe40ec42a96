#pragma once

// What the stages that evaluate expressions over a statement's result
// columns (PIVOT, table LOOKUPs) are handed: the statement's executor, bound
// to its client, transaction and error trace.

#include "language/parse/expression.hpp"
#include "query_results/expressions/table_column_result.hpp"

#include <functional>

namespace yvo::query {

using expression_evaluator = std::function<expression_outcome(const expression &)>;

} // namespace yvo::query
