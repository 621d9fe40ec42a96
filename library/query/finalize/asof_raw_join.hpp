#pragma once

// The alignment of every result column of an ASOF JOIN on the join's
// timeline: the columns that an unqualified select item names in several
// tables are merged first, then each column is aligned (strict or full, by
// the join's kind and the column's side), and with a LOOKBACK trimmed back
// to the statement's ranges.

#include "query/statement/intermediate_results.hpp"
#include "query_results/asof/asof_timestamps.hpp"

#include <yvo/error.h>

namespace yvo::query {

// 0 or the first severe code (the columns handled before stay aligned).
// The timeline of the columns of neither side of a FULL join is the GROUP BY
// buckets of the ranges (refused with yvo_e_query_too_complex, before any
// column changes, when there would be more of them than FILL lays out) or,
// with PIVOT, both prepared timelines together.
yvo_error_t asof_join_raw_results(const asof_timestamps & description, intermediate_results & results);

namespace detail {

// The bucket starts on the epoch-anchored grid of `duration` from the bucket
// holding each range's begin to the last start before its end; the buckets
// of overlapping ranges twice.
asof_timeline asof_bucket_timeline(const time::interval_list & ranges, const yvo::time::duration & duration,
                                   std::uint64_t limit);

// Removes the rows before the first range and in the gaps between ranges;
// rows within a range (both ends included) or after the last one stay.
void trim_to_ranges(timestamped_column & column, const time::interval_list & ranges);

} // namespace detail

} // namespace yvo::query
