#pragma once

// Logarithms, the exponential and the power of result columns: double
// results (kind none when an operand is of kind none), IEEE values for any
// domain trouble, api_error_exception(yvo_e_incompatible_type) for operands
// that are not numbers.

#include "query_results/columns/timestamped_column.hpp"

#include <memory>

namespace yvo::query {

std::shared_ptr<timestamped_column> op_logn(const std::shared_ptr<timestamped_column> & operand);
std::shared_ptr<timestamped_column> op_exp(const std::shared_ptr<timestamped_column> & operand);
// ln(value) / ln(base), with no shortcut for any base.
std::shared_ptr<timestamped_column> op_logarithm(const std::shared_ptr<timestamped_column> & value,
                                                 const std::shared_ptr<timestamped_column> & base);
std::shared_ptr<timestamped_column> op_power(const std::shared_ptr<timestamped_column> & base,
                                             const std::shared_ptr<timestamped_column> & exponent);
// The roots that sqrt and cbrt name: a cube root of every number (cbrt(-8)
// is -2), a square root of none below zero (sqrt(-inf) has no value), where
// the power of a half or a third gives NaN and +inf.
std::shared_ptr<timestamped_column> op_square_root(const std::shared_ptr<timestamped_column> & operand);
std::shared_ptr<timestamped_column> op_cube_root(const std::shared_ptr<timestamped_column> & operand);

} // namespace yvo::query
