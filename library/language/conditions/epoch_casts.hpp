#pragma once

// A time cast to a number since the epoch and compared with an integer holds
// on a span of times: cast(t AS epoch_s) > 10 from 11 s after the epoch on,
// cast(t AS epoch_s) >= -1 from 1 999 999 999 ns before it (the count
// truncates toward zero). Lowered to the comparison of the time with the
// span's ends, the condition reads the time itself, as every node compares
// it; a cast in any other place of a condition stays.

#include "language/conditions/conditional_expression.hpp"

#include <string>

namespace yvo::query {

struct lowered_epoch_casts
{
    conditional_expression condition;
    // The first cast left in the condition, printed; empty when none is.
    std::string kept;
};

// Never changes `condition`: changed nodes are new.
lowered_epoch_casts lower_epoch_casts(const conditional_expression & condition);

} // namespace yvo::query
