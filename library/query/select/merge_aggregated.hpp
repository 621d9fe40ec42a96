#pragma once

// Folds one decoded aggregation reply into another: function by function,
// and per function in one forward pass over both ordered key maps, so that
// the replies of every batch of a table reduce pairwise to one.

#include "serialization/protocol/ts/aggregation_results.hpp"

namespace yvo::query::detail {

// Every function of `from` ends in `into`: a function only `from` holds is
// moved over whole; under a function both hold, every key occurs once, the
// two partial results of a shared key combined by the function's aggregator
// (the held one first), a key only `from` holds moved over with its partial
// result. Then the scanned counts add up and `from` is left with no results
// and a count of 0; the bytes its keys view are never touched.
//
// One function held with two different key kinds throws
// std::bad_variant_access before that function's map changes: functions
// merged before stay merged (their maps in `from` left empty), the counts
// are not added, `from` keeps the rest and its count.
void merge_aggregated_pair(protocol::ts::evaluate_aggregation_result & into,
                           protocol::ts::evaluate_aggregation_result && from);

} // namespace yvo::query::detail
