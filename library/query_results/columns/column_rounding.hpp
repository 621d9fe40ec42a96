#pragma once

// Rounding every value of a result column to a number of decimals.

#include "language/parse/rounding_type.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace yvo::query {

// Decimals above 0 give doubles (at most 308 decimals count); 0 and below
// give int64 values (at least -17 count), and a rounded value outside int64
// (infinities and NaN included) is null. A column of kind none keeps its
// kind and its double storage on every path. Kinds other than none, double,
// int64 and count raise api_error_exception(yvo_e_incompatible_type).
template <rounding_type K>
std::shared_ptr<timestamped_column> op_round(const std::shared_ptr<timestamped_column> & operand,
                                             std::int32_t decimals);

// The query text of a rounding of `argument`: "round(x,0,inward)", "ceil(x,2)".
std::string rounding_text(rounding_type type, std::int32_t decimals, std::string_view argument);

} // namespace yvo::query
