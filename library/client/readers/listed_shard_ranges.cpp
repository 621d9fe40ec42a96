#include "client/readers/listed_shard_ranges.hpp"

#include "time/interval_lists.hpp"
#include "time/row_time.hpp"

namespace yvo::client {

time::interval_list within_listed_shards(const time::interval_list & ranges, const shard_set & shards,
                                         std::int64_t shard_size)
{
    time::interval_list listed;
    listed.reserve(shards.size());
    for (const auto start : shards)
        listed.push_back(
            {time::from_ms(start),
             time::from_wide_ns((static_cast<time::wide_ns>(start) + shard_size) * time::ns_per_ms)});
    // Adjacent shards make one range.
    time::merge_time_intervals(listed);
    return time::intersect_time_intervals(ranges, listed);
}

} // namespace yvo::client
