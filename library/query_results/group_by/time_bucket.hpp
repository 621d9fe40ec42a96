#pragma once

// The time bucket of a row, kept across rows so that the calendar arithmetic
// runs only when a row leaves the current bucket.

#include "query_results/group_by/group_clause.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"

namespace yvo::query {

struct time_bucket
{
    // The start of the current bucket; null before the first row, for a
    // null row time, and for every row of a clause without a duration.
    yvo::timespec start = yvo::timespec::null();
    yvo::time::interval range{yvo::timespec::null(), yvo::timespec::null()};
};

// Moves `bucket` to the bucket of t: the latest point of the clause's grid
// (through the clause's start) not after t, and the half-open range up to
// the next one. Unchanged while t stays in the range. A null t gives the null
// bucket. A duration with both date and time parts throws std::runtime_error.
void upgrade_group_by_duration(const yvo::timespec & t, time_bucket & bucket, const group_clause & clause);

// upgrade_group_by_duration for a clause with a duration, inline while t
// stays in the current bucket: most rows do.
inline void follow_group_by_duration(const yvo::timespec & t, time_bucket & bucket,
                                     const group_clause & clause)
{
    if (!bucket.start.is_null() && bucket.range.begin <= t && t < bucket.range.end) return;
    upgrade_group_by_duration(t, bucket, clause);
}

} // namespace yvo::query
