#pragma once

// The row evaluator's entry points: a condition tree evaluated on the client,
// once (the values of an INSERT) or over the columns of one table (a WHERE,
// HAVING or fill filter the client applies itself). Every failure is query
// error 2 ("invalid query expression"), never an exception.

#include "query_results/expressions/evaluator_value.hpp"

#include <boost/system/error_code.hpp>
#include <tl/expected.hpp>

#include <span>

namespace yvo::query {

// The value of `e`. It may borrow from `e` (string, regex and FIND
// references, IN sets) and from the columns of `m`.
tl::expected<evaluator_value, boost::system::error_code> evaluate(const conditional_expression & e,
                                                                  std::span<const variable_replacement> r,
                                                                  const column_value_map & m);

// The rows `e` selects, one bit per row: the rows of the first column of `m`
// (one row when it holds none) unless `e` gives its own bits.
tl::expected<raw_timeseries_bitmap, boost::system::error_code>
evaluate_condition(const conditional_expression & e, std::span<const variable_replacement> r,
                   const column_value_map & m);

// How `e`, with no columns, selects rows.
tl::expected<selection_state, boost::system::error_code>
evaluate_condition_expanded(const conditional_expression & e);

} // namespace yvo::query
