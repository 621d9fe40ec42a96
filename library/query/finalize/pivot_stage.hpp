#pragma once

// The PIVOT stage of finalization: the pivot column is evaluated for every
// table, and its distinct values become columns of their own in place of
// the select items that read the tables' columns.

#include "query/finalize/pivot_output.hpp"
#include "query/statement/expression_evaluator.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/error.h>

namespace yvo::query {

// 0, or the code of the pivot column's evaluation, or yvo_e_invalid_query
// for a pivot column of array values and for two pivoted columns with one
// name, or yvo_e_query_too_complex for an output of more than `cell_limit`
// cells (pivot_output.hpp says how they are counted; each with its trace
// line). A table whose columns cannot be pivoted is left out without failing
// the stage.
yvo_error_t apply_pivot(intermediate_results & results, const expression_evaluator & evaluate,
                        std::size_t cell_limit = pivoting::pivot_cell_limit);

} // namespace yvo::query
