#pragma once

// When a SELECT's variances, deviations, skewness or kurtosis are read from
// the rows instead of the nodes' power sums.
//
// Nodes send the moments as a count and raw power sums, which cannot hold
// the answer once the mean is large against the spread
// (records/aggregation/moments.hpp). The sums are judged once every
// reply, shard, bucket and table has merged into its group, on the result
// columns; if any group of any such aggregation fails, the statement is
// read again as rows and grouped by the client, as a statement over a
// computed argument is, so that every bucket and key gets its value from
// the same rows.

#include "language/conditions/conditional_expression.hpp"
#include "query_results/finalize/result_columns.hpp"

namespace yvo::query {

// Whether a group of a moments aggregation among `columns` holds power sums
// that cannot give its value to 9 digits.
bool moments_lose_digits(const result_column_map & columns);

// Whether `condition` reads a moments aggregation. Nodes would decide such a
// HAVING from their own power sums, dropping groups whose value is not
// known there: it is kept on the client.
bool reads_moments(const conditional_expression & condition);

} // namespace yvo::query
