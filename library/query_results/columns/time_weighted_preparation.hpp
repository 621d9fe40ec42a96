#pragma once

// Prepares the value and time columns of one table for the time-weighted
// average: in range mode the values are made to cover the query's range (a
// null point at its begin, the last value known again at its end); in
// bucket mode (arrays of values against arrays of times) every bucket starts
// with the value in force before it in its group and ends with its own last
// value, and the groups of a key alone cover the range as range mode does.

#include "query_results/columns/timestamped_column.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace yvo::aggregation {

// Changes both columns in place. Returns false, with both left as they
// were, for columns that cannot be paired: different point counts, a time
// column that is neither timestamps nor (for array values) timestamp arrays,
// or no range at all; the average of such a pair is NaN.
//
// In bucket mode `keys` gives the group key of each point (empty: one key
// for all): a value is carried only to the next bucket of its own key, as
// the same statement over that key's rows alone carries it. A zero `width`
// groups by key alone: each group is then all the rows of its key, with
// nothing carried, and covers the range as range mode covers it.
bool asof_time_weighted_results(query::result_column_storage_variant & values,
                                query::result_column_storage_variant & times,
                                const std::vector<yvo::time::interval> & ranges,
                                const yvo::time::duration & width, std::span<const std::size_t> keys = {});

} // namespace yvo::aggregation
