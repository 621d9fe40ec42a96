#pragma once

// How the merged partial results of an aggregating SELECT become result
// columns: the value kind a column type gives, the kind an aggregation makes
// of it, and the points that GROUP BY keys stand for.

#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/tables/column_type.hpp"
#include "util/slice.hpp"

#include <yvo/query_result.h>

#include <cstdint>

namespace yvo::query::detail {

// A symbol column's values are its codes (int64) until the driver resolves
// them; a type beyond symbol gives none.
yvo_query_result_value_type_t value_kind_of(kernel::column_type type) noexcept;

// The kind of the values `type` makes of values of `kind`: means, sums and
// extremes keep the column's kind (an int64 column's mean is int64), the
// other statistics give double, counts give count, array_accum an array of
// the kind, the $timestamp forms a timestamp.
yvo_query_result_value_type_t aggregation_result_kind(aggregation_type type,
                                                      yvo_query_result_value_type_t kind) noexcept;

// A group key value as a single point (null timestamp, count 1). A byte
// string becomes a string point for a string column, a blob point otherwise.
aggregation::partial_result make_point(slice bytes, std::uint64_t index, kernel::column_type type);
// Value `index` of the tuple; the invalid result for a missing or malformed
// one. For a string column a blob value becomes a string point.
aggregation::partial_result make_point(aggregation::values_tuple tuple, std::uint64_t index,
                                       kernel::column_type type);

} // namespace yvo::query::detail
