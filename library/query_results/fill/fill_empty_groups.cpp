#include "query_results/fill/fill_empty_groups.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/fill/bucket_count.hpp"
#include "query_results/fill/digest_fill.hpp"
#include "query_results/fill/interpolate_range.hpp"
#include "time/bucket_grid.hpp"

#include <vector>

namespace yvo::query {

namespace detail {

void check_fill_request(std::span<const yvo::time::interval> ranges, const yvo::time::duration & duration,
                        const yvo::timespec & origin, std::uint64_t limit)
{
    check_fill_buckets(ranges, duration, origin, limit);
}

std::shared_ptr<timestamped_column> make_probe_column(const timestamped_column & column)
{
    auto probe = std::make_shared<timestamped_column>(column.value_type, column.aggregation);
    probe->emplace_aggregation(aggregation::partial_result{}, 0, timestamped_column::emplace_style::append);
    return probe;
}

void fill_column(timestamped_column & column, std::span<const yvo::time::interval> ranges,
                 const yvo::time::duration & duration, const yvo::timespec & origin,
                 const std::optional<interpolation_spec> & interpolation, std::uint64_t limit)
{
    const std::vector<yvo::time::interval> intervals(ranges.begin(), ranges.end());
    column.fill_empty_ranges(intervals, duration, origin, limit);
    if (!interpolation) return;
    interpolate_empty_results(column, *interpolation);
    keep_digests_for_quantiles(column, *interpolation);
}

std::shared_ptr<timestamped_column> make_bucket_column(std::span<const yvo::time::interval> ranges,
                                                       const yvo::time::duration & duration,
                                                       const yvo::timespec & origin)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_timestamp, aggregation_type::none);
    auto & storage = std::get<yvo::detail::result_column_storage<yvo::timespec>>(column->storage);
    // The buckets of the grid the nodes group by, as the fill of a read
    // column lays them out: from the one that holds each range's begin.
    for (const auto & range : ranges)
        yvo::time::for_each_grid_point(range, duration, origin, [&storage](const yvo::timespec & start) {
            // Two ranges may begin in one bucket.
            if (storage.timestamps.empty() || storage.timestamps.back() < start)
                storage.timestamps.push_back(start);
        });
    storage.values.assign(storage.timestamps.begin(), storage.timestamps.end());
    return column;
}

native_function bucket_column_key(const alias<std::string> & table)
{
    return native_function{aggregation_type::none,
                           identifier{table.name, reserved::identifier::timestamp.name}};
}

} // namespace detail
} // namespace yvo::query
