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

} // namespace yvo::query
