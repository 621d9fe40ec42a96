#include "query_results/group_by/time_bucket.hpp"

#include "time/gregorian_iterator.hpp"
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
    bucket.range = {bucket.start, yvo::time::operator+(bucket.start, clause.duration)};
}

} // namespace yvo::query
