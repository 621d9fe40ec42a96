#include "query/finalize/asof_raw_join.hpp"

#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "language/parse/default_time_ranges.hpp"
#include "query/finalize/unqualified_merge.hpp"
#include "query_results/asof/asof_join.hpp"
#include "query_results/fill/bucket_count.hpp"
#include "time/bucket_grid.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <variant>

namespace yvo::query {

namespace {

bool is_exactly_default_range(const time::interval_list & ranges)
{
    const auto & default_ranges = default_time_ranges().ranges;
    return ranges.size() == 1 && default_ranges.size() == 1 && ranges.front() == default_ranges.front();
}

bool wants_bucket_timeline(const intermediate_results & results)
{
    return !results.group_by.duration.is_zero() && results.group_by.columns.empty() &&
           !results.group_by_timestamp && results.time_ranges != nullptr &&
           !is_exactly_default_range(*results.time_ranges);
}

template <typename V>
void erase_rows(yvo::detail::result_column_storage<V> & storage, std::size_t from, std::size_t to)
{
    storage.timestamps.erase(storage.timestamps.begin() + static_cast<std::ptrdiff_t>(from),
                             storage.timestamps.begin() + static_cast<std::ptrdiff_t>(to));
    storage.values.erase(storage.values.begin() + static_cast<std::ptrdiff_t>(from),
                         storage.values.begin() + static_cast<std::ptrdiff_t>(to));
}

} // namespace

namespace detail {

asof_timeline asof_bucket_timeline(const time::interval_list & ranges, const yvo::time::duration & duration,
                                   std::uint64_t limit)
{
    const yvo::timespec epoch{0, 0};
    // Counted before any is laid out: a fine grid over a long range would
    // otherwise grow the timeline until memory runs out.
    check_fill_buckets(ranges, duration, epoch, limit);
    asof_timeline timeline;
    for (const auto & range : ranges)
        time::for_each_grid_point(range, duration, epoch, [&timeline](const yvo::timespec & t) {
            timeline.insert(timeline.end(), t);
        });
    return timeline;
}

void trim_to_ranges(timestamped_column & column, const time::interval_list & ranges)
{
    if (ranges.empty()) return;
    std::visit(
        [&ranges]<typename V>(yvo::detail::result_column_storage<V> & storage) {
            std::size_t keep_from = 0;
            for (const auto & range : ranges) {
                const auto & times = storage.timestamps;
                const auto first_in = static_cast<std::size_t>(
                    std::lower_bound(times.begin(), times.end(), range.begin) - times.begin());
                if (first_in > keep_from) erase_rows(storage, keep_from, first_in);
                yvo::timespec after_end = range.end;
                after_end += std::chrono::nanoseconds{1};
                keep_from = static_cast<std::size_t>(
                    std::lower_bound(storage.timestamps.begin(), storage.timestamps.end(), after_end) -
                    storage.timestamps.begin());
            }
        },
        column.storage);
}

} // namespace detail

yvo_error_t asof_join_raw_results(const asof_timestamps & description, intermediate_results & results)
{
    asof_timeline extra;
    if (wants_bucket_timeline(results)) {
        try {
            extra = detail::asof_bucket_timeline(*results.time_ranges, results.group_by.duration,
                                                 timestamped_column::default_fill_limit);
        } catch (const api_exception & refused) {
            return refused.code();
        }
    } else if (results.pivot) {
        extra.insert(results.asof->left.timestamps.begin(), results.asof->left.timestamps.end());
        extra.insert(results.asof->right.timestamps.begin(), results.asof->right.timestamps.end());
    }

    if (const yvo_error_t code = merge_unqualified_columns(results); client::is_failure(code)) return code;

    const bool trims = !results.asof->lookback.is_zero();
    for (auto & [key, column] : results.native_columns) {
        if (!column) continue;
        if (const yvo_error_t code = asof_join(description, key.column, extra, *column);
            client::is_failure(code))
            return code;
        if (trims && results.time_ranges != nullptr) detail::trim_to_ranges(*column, *results.time_ranges);
    }
    return yvo_e_ok;
}

} // namespace yvo::query
