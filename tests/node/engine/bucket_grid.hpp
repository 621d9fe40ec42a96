#pragma once

// The GROUP BY time buckets as a cluster node lays them: a grid through the
// request's origin. Seconds and smaller, days and weeks are fixed widths; a
// month bucket starts on the origin's day of the month (the 1st for an
// origin on a month's first day), a year bucket on the origin's day of the
// year (1 January), at the origin's time of day: calendar steps, not 30 or
// 365 days. Times before 1970 and before the origin fall on the same grid.

#include "time/duration.hpp"

#include <cstdint>

namespace yvo::test_node {

// The start, in nanoseconds since the epoch, of the bucket that holds
// `time_ns`. Throws `unmodelled_request` for a step that is zero, negative or
// mixes calendar units with seconds, or a bucket start beyond the int64
// nanosecond range.
std::int64_t bucket_start_ns(std::int64_t time_ns, const time::duration & step, std::int64_t origin_ns);

// `bucket_start_ns` for the rows of one request, which come mostly in time
// order: a fixed-width bucket is worked out once for the rows it holds.
class bucket_finder
{
  public:
    bucket_finder(const time::duration & step, std::int64_t origin_ns) noexcept;

    std::int64_t start_of(std::int64_t time_ns);

  private:
    time::duration step_;
    std::int64_t origin_ns_ = 0;
    // The fixed width (0 for calendar steps; a step bucket_start_ns
    // refuses is never used) and the last bucket found, [start, end), empty
    // before the first.
    __int128 width_ = 0;
    __int128 start_ = 0;
    __int128 end_ = 0;
};

} // namespace yvo::test_node
