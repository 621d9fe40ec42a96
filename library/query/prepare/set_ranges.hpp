#pragma once

// The time ranges a statement reads: its RANGE clause as a sorted, merged
// interval list, narrowed by the comparisons of the bare `$timestamp` with a
// timestamp that its conditions join by AND. A comparison turned into a
// narrowing is replaced by TRUE in its condition: the ranges carry it.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/time_ranges_spec.hpp"
#include "query/prepare/prerequest.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

namespace yvo::query {

// The RANGE clause's intervals, cut by its calendar filters when it has any,
// sorted and merged; never an empty interval.
time::interval_list transform_time_ranges_spec(const time_ranges_spec & clause);

// Narrows `intervals` by every `$timestamp` comparison with a timestamp
// reachable from `condition` through AND nodes (also under AT TIME ZONE),
// replacing each one consumed by TRUE. The list stays sorted and disjoint;
// emptied intervals are dropped.
void narrow_by_timestamp_conditions(time::interval_list & intervals, conditional_expression & condition);

class set_ranges
{
public:
    set_ranges(const time_ranges_spec & clause, prerequest & prepared) : spec_{clause}, prepared_{prepared} {}

    // Always yvo_e_ok.
    yvo_error_t execute() const;

private:
    const time_ranges_spec & spec_;
    prerequest & prepared_;
};

} // namespace yvo::query
