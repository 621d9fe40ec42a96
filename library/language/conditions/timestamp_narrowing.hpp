#pragma once

// Narrowing of time ranges by the conditions that bound `$timestamp`: a
// comparison of the bare `$timestamp` (also read in a time zone) with a
// timestamp, reachable through AND nodes, is carried by the ranges instead
// and replaced by TRUE in its condition. OR, NOT and every other shape are
// left to the condition.

#include "language/conditions/conditional_expression.hpp"
#include "time/interval.hpp"

namespace yvo::query {

// Narrows `intervals` by every such comparison of `condition`, replacing each
// one consumed by TRUE. The list stays sorted and disjoint when it was;
// emptied intervals are dropped.
void narrow_by_timestamp_conditions(time::interval_list & intervals, conditional_expression & condition);

} // namespace yvo::query
