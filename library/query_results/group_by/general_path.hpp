#pragma once

// The general path: a value column folded row by row straight into the
// groups' partial results, with the update rule that the column's
// aggregator and value type select once for the whole column. Timestamp,
// blob and string columns are aggregated by first, last, count,
// adjacent_count, histogram (and timestamps also by min, max, abs_min and
// abs_max); array columns by nothing: every group they reach ends invalid.

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/group_by/column_cursor.hpp"
#include "query_results/group_by/row_walk.hpp"

namespace yvo::query::detail {

// `begin` and `end` must be of one storage kind (std::bad_variant_access
// otherwise).
void aggregate_general(const aggregation::aggregator_variant & aggregator, const column_cursor & begin,
                       const column_cursor & end, const column_walk & walk);

} // namespace yvo::query::detail
