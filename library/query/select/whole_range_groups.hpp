#pragma once

// A statement that does not group by time asks for groups over its whole
// range, but the nodes answer a partial entry per shard, keyed by the
// shard's start. Before the entries become rows, the ones of one group fold
// into one under the null timestamp: the ones of no group key (a statement
// without GROUP BY has one group), and the ones of an equal GROUP BY key
// value, whatever shard they came from.

#include "records/aggregation/aggregation_type.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"

namespace yvo::query::detail {

// Folds `map`'s entries of one key value into one entry under the null
// timestamp, in time order (first, last and the whole-range changes depend
// on it), with the aggregator of `type`. A plain column (the none
// aggregation) keeps the first value of its group; without GROUP BY columns
// it keeps every row.
void fold_into_whole_range_groups(aggregation_type type, bool grouped_by_columns,
                                  protocol::ts::aggregated_result_map & map);

} // namespace yvo::query::detail
