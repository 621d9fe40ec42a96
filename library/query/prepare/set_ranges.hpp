#pragma once

// The time ranges a statement reads: its RANGE clause as a sorted, merged
// interval list, narrowed by the comparisons of the bare `$timestamp` with a
// timestamp that its conditions join by AND. A comparison turned into a
// narrowing is replaced by TRUE in its condition: the ranges carry it.

#include "language/conditions/conditional_expression.hpp"
#include "language/conditions/timestamp_narrowing.hpp"
#include "language/parse/time_ranges_spec.hpp"
#include "query/statement/clause_ranges.hpp"
#include "query/statement/prerequest.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

namespace yvo::query {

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
