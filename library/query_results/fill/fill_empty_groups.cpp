#include "query_results/fill/fill_empty_groups.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/fill/bucket_count.hpp"
#include "query_results/fill/interpolate_range.hpp"
#include "time/gregorian_iterator.hpp"
#include "time/rounding.hpp"

#include <chrono>
#include <vector>

namespace yvo::query {
namespace {

yvo::timespec timespec_of_nanoseconds(std::int64_t ns) noexcept
{
    std::int64_t seconds = ns / yvo::timespec::nanoseconds_per_second;
    std::int64_t rest = ns % yvo::timespec::nanoseconds_per_second;
    if (rest < 0) {
        rest += yvo::timespec::nanoseconds_per_second;
        --seconds;
    }
    return {seconds, rest};
}

} // namespace

namespace detail {

void check_fill_request(std::span<const yvo::time::interval> ranges, const yvo::time::duration & duration,
                        std::int64_t origin, std::uint64_t limit)
{
    check_fill_buckets(ranges, duration, timespec_of_nanoseconds(origin), limit);
}

std::shared_ptr<timestamped_column> make_probe_column(const timestamped_column & column)
{
    auto probe = std::make_shared<timestamped_column>(column.value_type, column.aggregation);
    probe->emplace_aggregation(aggregation::partial_result{}, 0, timestamped_column::emplace_style::append);
    return probe;
}

void fill_column(timestamped_column & column, std::span<const yvo::time::interval> ranges,
                 const yvo::time::duration & duration, std::int64_t origin,
                 const std::optional<interpolation_spec> & interpolation, std::uint64_t limit)
{
    const std::vector<yvo::time::interval> intervals(ranges.begin(), ranges.end());
    column.fill_empty_ranges(intervals, duration,
                             std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>{
                                 std::chrono::nanoseconds{origin}},
                             limit);
    if (interpolation) interpolate_empty_results(column, *interpolation);
}

std::shared_ptr<timestamped_column> make_bucket_column(std::span<const yvo::time::interval> ranges,
                                                       const yvo::time::duration & duration,
                                                       std::int64_t origin)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_timestamp, aggregation_type::none);
    auto & storage = std::get<yvo::detail::result_column_storage<yvo::timespec>>(column->storage);
    // The buckets of the grid the nodes group by, as the fill of a read
    // column lays them out: from the one that holds each range's begin.
    const yvo::timespec anchor = timespec_of_nanoseconds(origin);
    for (const auto & range : ranges) {
        const yvo::timespec first = yvo::time::round_down_wrt_start(range.begin, duration, anchor);
        const auto initial_day = yvo::time::extract_initial_day(
            std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>{
                std::chrono::seconds{first.tv_sec}});
        yvo::time::gregorian_iterator steps{first, duration, initial_day};
        while (steps.current() < range.end) {
            const yvo::timespec start = steps.current();
            // Two ranges may begin in one bucket.
            if (storage.timestamps.empty() || storage.timestamps.back() < start)
                storage.timestamps.push_back(start);
            steps.advance(1);
            // A calendar step that lands on the same time again would never end.
            if (!(start < steps.current())) break;
        }
    }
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
