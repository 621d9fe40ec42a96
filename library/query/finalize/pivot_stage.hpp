#pragma once

// The PIVOT stage of finalization: the pivot column is evaluated for every
// table, and its distinct values become columns of their own in place of
// the select items that read the tables' columns.

#include "query/runner/intermediate_results.hpp"
#include "query/finalize/expression_evaluator.hpp"

#include <yvo/error.h>

namespace yvo::query {

// 0, or the code of the pivot column's evaluation, or yvo_e_invalid_query
// for a pivot column of array values and for two pivoted columns with one
// name (each with its trace line). A table whose columns cannot be pivoted
// is left out without failing the stage.
yvo_error_t apply_pivot(intermediate_results & results, const expression_evaluator & evaluate);

} // namespace yvo::query
