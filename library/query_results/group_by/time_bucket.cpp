#include "query_results/group_by/time_bucket.hpp"

#include "time/bucket_grid.hpp"
#include "time/rounding.hpp"

namespace yvo::query {

void upgrade_group_by_duration(const yvo::timespec & t, time_bucket & bucket, const group_clause & clause)
{
    if (!clause.has_duration()) return;
    if (!bucket.start.is_null() && bucket.range.begin <= t && t < bucket.range.end) return;
    bucket.start = yvo::time::round_down_wrt_start(t, clause.duration, clause.start);
    if (bucket.start.is_null()) {
        bucket.range = {yvo::timespec::null(), yvo::timespec::null()};
        return;
    }
    // Up to the next point of the grid: a step of the duration's first unit
    // alone would end the bucket elsewhere (1y of a 1y 6mon bucket).
    yvo::time::gregorian_iterator next = yvo::time::grid_walk(bucket.start, clause.duration, clause.start);
    next.advance(1);
    bucket.range = {bucket.start, next.current()};
}

} // namespace yvo::query
