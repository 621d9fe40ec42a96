#include "errors/kernel_error.hpp"
#include "kernel/aggregators/window_time.hpp"
#include "kernel/insertion/for_each_partition.hpp"
#include "kernel/insertion/output_pass.hpp"
#include "kernel/insertion/table_insert.hpp"
#include "kernel/insertion/window_kernels.hpp"
#include "kernel/insertion/window_sizes.hpp"
#include "kernel/objects/payload_insertion.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "time/gregorian_iterator.hpp"
#include "time/rounding.hpp"

#include <algorithm>
#include <chrono>
#include <span>

namespace yvo::kernel {

namespace {

namespace wt = window_time;
using boost::system::error_code;

// Results of windows at or after this time never reach the open columns.
constexpr yvo::timespec open_horizon{95'617'584'000, 0};

// The start of the oldest window that rows at the cut-off may still reach,
// on the grid that runs on below 1970 (the specified bound is null when it
// lies at or before the epoch, so that windows before 1970 were never
// closed); null without a cut-off.
yvo::timespec start_bound(const yvo::timespec & cutoff, const time::duration & window,
                          const time::duration & hop)
{
    if (cutoff.is_null()) return yvo::timespec::null();
    const yvo::timespec aligned = time::round_down_wrt_start(cutoff, hop, yvo::timespec{0, 0});
    const time::duration look_back = aligned == cutoff ? window : window - hop;
    if (look_back.has_date_part()) return aligned - look_back;
    return wt::to_timespec(wt::of(aligned) - wt::length(look_back));
}

// The first point of a payload (absolute times) at or after `t`.
template <typename R>
std::size_t first_at_or_after(const timeseries_payload<R> & payload, const yvo::timespec & t)
{
    const auto limit = wt::of(t);
    const auto & times = payload.time_offsets;
    return static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), limit,
                         [](std::chrono::nanoseconds x, wt::nanoseconds128 l) { return x.count() < l; }) -
        times.begin());
}

} // namespace

error_code insert_rows(time_window_object & object, inserted_columns && columns, std::uint64_t first_row,
                       std::uint64_t row_count, const yvo::timespec & cutoff, const row_keys & keys,
                       window_changes & changes)
{
    if (const auto failed = check_window_sizes(object)) return failed;
    const time::duration window = std::get<1>(object.info.window_size);
    const time::duration hop = std::get<1>(object.info.hop_size);
    const yvo::timespec bound = start_bound(cutoff, window, hop);
    staged_partitions<time_window_object> staged{object, [](const window_map & windows) { return windows; }};

    const auto failed = for_each_output_column(
        object, columns, keys, changes,
        [&]<typename R, typename V>(ts_column_index index, const window_info::aggregation & aggregation,
                                    const column<V> & input, timeseries_payload<R> &,
                                    timeseries_payload<R> & output) {
            const auto type = static_cast<aggregation_type>(aggregation.type);
            result_sink sink{output};
            return for_each_partition(
                staged, keys, input, first_row, row_count,
                [&](time_window_object::partition_info & partition, auto begin, auto end) -> error_code {
                    auto & windows = staged.state(partition, index);
                    if (const auto failed =
                            time_windows(sink, windows, type, window, hop, bound, input, begin, end))
                        return failed;
                    if (!bound.is_null()) windows.erase(windows.begin(), windows.lower_bound(bound));
                    return {};
                });
        },
        [&]<typename R>(timeseries_payload<R> & open_results, const timeseries_payload<R> & output) {
            const std::size_t first = bound.is_null() ? 0 : first_at_or_after(output, bound);
            const std::size_t stop = first_at_or_after(output, open_horizon);
            if (first < stop)
                insert_points(open_results,
                              std::span<const std::chrono::nanoseconds>{output.time_offsets.data() + first,
                                                                        stop - first},
                              std::span<const R>{output.values.data() + first, stop - first});
        });
    if (failed) return failed;
    staged.commit();
    return {};
}

} // namespace yvo::kernel
