#pragma once

#include "language/parse/expression.hpp"

namespace yvo::query {

// Whether the expression holds an aggregation at any depth: an aggregation,
// an aggregation's timestamp, or one of the two-column aggregations
// (covariance, correlation, slope, time_weighted_avg). Sub-selects do not
// count: they aggregate on their own.
bool has_aggregations(const expression & e);

} // namespace yvo::query
