#pragma once

// The intervals a RANGE clause names, as every statement that reads by time
// takes them: preparation narrows them further by the conditions, the typed
// requests of the maintenance statements use them as they are.

#include "language/parse/time_ranges_spec.hpp"
#include "time/interval.hpp"

namespace yvo::query {

// The RANGE clause's intervals, cut by its calendar filters when it has any,
// sorted and merged; never an empty interval.
time::interval_list transform_time_ranges_spec(const time_ranges_spec & clause);

} // namespace yvo::query
