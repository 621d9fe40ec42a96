#include "errors/kernel_error.hpp"
#include "kernel/aggregators/window_time.hpp"
#include "kernel/insertion/for_each_partition.hpp"
#include "kernel/insertion/output_pass.hpp"
#include "kernel/insertion/row_window_drop.hpp"
#include "kernel/insertion/table_insert.hpp"
#include "kernel/insertion/window_kernels.hpp"
#include "kernel/insertion/window_sizes.hpp"
#include "kernel/objects/payload_insertion.hpp"
#include "kernel/objects/updated_bucket.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <vector>

namespace yvo::kernel {

namespace {

namespace wt = window_time;
using boost::system::error_code;

// What every step of one output column shares.
template <typename R> struct row_step_context
{
    ts_column_index column;
    aggregation_type type;
    std::uint8_t result_type;
    std::uint64_t window_size;
    std::uint64_t hop_size;
    yvo::timespec cutoff;
    timeseries_payload<R> & open_results;
    timeseries_payload<R> & accumulator;
};

// The pending rows that lie before the cut-off (all times absolute).
std::uint64_t rows_before(const time_offsets_vector & times, const yvo::timespec & cutoff)
{
    if (cutoff.is_null()) return 0;
    const auto limit = wt::of(cutoff);
    return static_cast<std::uint64_t>(
        std::lower_bound(times.begin(), times.end(), limit,
                         [](std::chrono::nanoseconds t, wt::nanoseconds128 l) { return t.count() < l; }) -
        times.begin());
}

// One partition's rows of one insertion for one output column: they join
// the pending rows, every window over the pending rows is recomputed into
// the accumulator, the windows that later rows may still change go to the
// open results, and the whole hops of rows that no later window needs are
// dropped. The partition's pending rows change only in the staged copy.
template <typename R, typename V>
error_code row_step(const row_step_context<R> & ctx, staged_partitions<row_window_object> & staged,
                    row_window_object::partition_info & partition, const column<V> & input,
                    typename column<V>::iterator begin, typename column<V>::iterator end)
{
    auto & state = staged.state(partition, ctx.column, [] {
        timeseries_payload<V> empty;
        empty.shard_size = std::numeric_limits<std::int64_t>::max();
        return timeseries_payload_variant{std::move(empty)};
    });
    auto * held = std::get_if<timeseries_payload<V>>(&state);
    if (held == nullptr) return make_error_code(error::internal_error);
    auto & pending = *held;
    if (begin != end || !pending.time_offsets.empty())
        if (const auto refused = refused_combination<V>(ctx.type, ctx.result_type)) return refused;

    if (begin != end) {
        const auto from = static_cast<std::size_t>(begin - input.timestamps.begin());
        const auto n = static_cast<std::size_t>(end - begin);
        std::vector<std::chrono::nanoseconds> times(n);
        for (std::size_t i = 0; i < n; ++i)
            times[i] = wt::clamp_to_int64(wt::row_time(input.base_time, input.timestamps[from + i]));
        insert_points(pending, std::span<const std::chrono::nanoseconds>{times},
                      std::span<const V>{input.values.data() + from, n});
    }

    timeseries_payload<R> results;
    results.shard_size = std::numeric_limits<std::int64_t>::max();
    if (!pending.time_offsets.empty()) {
        column<V> rows;
        rows.timestamps = pending.time_offsets;
        rows.values = pending.values;
        result_sink sink{results};
        if (const auto failed = row_windows(sink, ctx.type, ctx.window_size, ctx.hop_size, rows))
            return failed;
    }

    const std::uint64_t drop =
        row_window_drop(ctx.window_size, ctx.hop_size, rows_before(pending.time_offsets, ctx.cutoff));
    const std::uint64_t hops = drop / ctx.hop_size;

    const std::size_t produced = results.time_offsets.size();
    if (produced > hops) {
        const std::size_t skip = static_cast<std::size_t>(hops);
        insert_points(
            ctx.open_results,
            std::span<const std::chrono::nanoseconds>{results.time_offsets.data() + skip, produced - skip},
            std::span<const R>{results.values.data() + skip, produced - skip});
    }
    const auto gone = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(drop, pending.time_offsets.size()));
    pending.time_offsets.erase(pending.time_offsets.begin(), pending.time_offsets.begin() + gone);
    pending.values.erase(pending.values.begin(),
                         pending.values.begin() + std::min<std::ptrdiff_t>(gone, static_cast<std::ptrdiff_t>(
                                                                                     pending.values.size())));
    insert_payload(ctx.accumulator, std::move(results));
    return {};
}

} // namespace

error_code insert_rows(row_window_object & object, inserted_columns && columns, std::uint64_t first_row,
                       std::uint64_t row_count, const yvo::timespec & cutoff, const row_keys & keys,
                       window_changes & changes)
{
    if (const auto failed = check_window_sizes(object)) return failed;
    const std::uint64_t window = std::get<0>(object.info.window_size);
    const std::uint64_t hop = std::get<0>(object.info.hop_size);
    staged_partitions<row_window_object> staged{
        object, [](const timeseries_payload_variant & p) { return copy_of(p); }};

    const auto failed = for_each_output_column(
        object, columns, keys, changes,
        [&]<typename R, typename V>(ts_column_index index, const window_info::aggregation & aggregation,
                                    const column<V> & input, timeseries_payload<R> & open_results,
                                    timeseries_payload<R> & accumulator) {
            const row_step_context<R> context{index,
                                              static_cast<aggregation_type>(aggregation.type),
                                              aggregation.column_type,
                                              window,
                                              hop,
                                              cutoff,
                                              open_results,
                                              accumulator};
            return for_each_partition(
                staged, keys, input, first_row, row_count,
                [&](row_window_object::partition_info & partition, auto begin, auto end) {
                    return row_step<R, V>(context, staged, partition, input, begin, end);
                });
        },
        // The steps handed the open results what stays open.
        [](auto &, auto &) {});
    if (failed) return failed;
    staged.commit();
    return {};
}

} // namespace yvo::kernel
