#pragma once

#include "records/aggregation/aggregation_type.hpp"
#include "time/interval.hpp"

namespace yvo::aggregation {

// One aggregation of a column over one time range.
struct request
{
    time::interval range;
    aggregation_type type = aggregation_type::none;
};

} // namespace yvo::aggregation
