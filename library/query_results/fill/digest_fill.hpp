#pragma once

// The quantiles of an INTERPOLATE clause. A quantile is read of its bucket's
// digest after the FILL stage, once the other columns are filled and HAVING
// has kept its rows, so that an empty bucket's digest gives no value where
// max or median have one. The FILL stage keeps a digest column's buckets as
// it leaves them, and a quantile of the column fills its empty buckets from
// all of them, as the double columns were filled.

#include "language/parse/join_keywords.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <memory>

namespace yvo::query {

struct digest_fill
{
    timestamped_column::partial_results_type buckets;
    interpolation_spec how;
};

// Keeps the column's buckets for its quantiles when it holds digests, one
// bucket at each time.
void keep_digests_for_quantiles(timestamped_column & column, interpolation_spec how);

// The quantile at `level` of each bucket of the column (op_quantile), where
// a bucket without one takes what the interpolation of the kept buckets gives
// it.
std::shared_ptr<timestamped_column> filled_quantile(const std::shared_ptr<timestamped_column> & column,
                                                    double level);

} // namespace yvo::query
