#pragma once

// The time ranges a statement reads: its RANGE clause as a sorted, merged
// interval list, narrowed by the comparisons of the bare `$timestamp` with a
// timestamp that its conditions join by AND. A comparison turned into a
// narrowing is replaced by TRUE in its condition: the ranges carry it.

#include "language/conditions/conditional_expression.hpp"
#include "language/conditions/timestamp_narrowing.hpp"
#include "language/parse/time_ranges_spec.hpp"
#include "query/prepare/prerequest.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

namespace yvo::query {

// The RANGE clause's intervals, cut by its calendar filters when it has any,
// sorted and merged; never an empty interval.
time::interval_list transform_time_ranges_spec(const time_ranges_spec & clause);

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
