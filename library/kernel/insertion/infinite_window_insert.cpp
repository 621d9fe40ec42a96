#include "errors/kernel_error.hpp"
#include "kernel/insertion/for_each_partition.hpp"
#include "kernel/insertion/output_pass.hpp"
#include "kernel/insertion/table_insert.hpp"
#include "kernel/insertion/window_kernels.hpp"
#include "kernel/objects/payload_insertion.hpp"
#include "kernel/objects/updated_bucket.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace yvo::kernel {

namespace {

using boost::system::error_code;
using infinite_partition = infinite_window_object::partition_info;

bool gathers_nothing(const window_info::aggregation & aggregation) noexcept
{
    return static_cast<aggregation_type>(aggregation.type) == aggregation_type::array_accum;
}

// Keeps the points whose partition `shown` admits, in order.
template <typename Payload, typename Shown>
void keep_points(Payload & payload, const std::vector<infinite_partition *> & owners, Shown shown)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < owners.size() && i < payload.time_offsets.size(); ++i) {
        if (!shown(owners[i])) continue;
        payload.time_offsets[kept] = payload.time_offsets[i];
        payload.values[kept] = payload.values[i];
        ++kept;
    }
    payload.time_offsets.resize(kept);
    payload.values.resize(kept);
}

} // namespace

// Every partition's running aggregate, after each run of its rows and, for
// the partitions without rows, as it stands, at time 0. A partition with a
// run is shown in every column, as specified: NULL where an aggregation has
// no value (first and last of NULLs alone). One without is shown in every
// column or in none: once some column has a value to show. The specified
// walk let each column of such a partition decide, so that a partition of
// NULLs appeared under first and last in the insertion that brought its rows
// and vanished in the next, and the columns of the table stopped lining up,
// which kept stale rows from retraction.
error_code insert_rows(infinite_window_object & object, inserted_columns && columns, std::uint64_t first_row,
                       std::uint64_t row_count, const yvo::timespec &, const row_keys & keys,
                       window_changes & changes)
{
    staged_partitions<infinite_window_object> staged{object,
                                                     [](const aggregation::partial_result & r) { return r; }};
    std::map<ts_column_index, std::vector<infinite_partition *>> owners;
    std::set<const infinite_partition *> with_rows;

    const auto failed = for_each_output_column(
        object, columns, keys, changes,
        [&]<typename R, typename V>(ts_column_index index, const window_info::aggregation & aggregation,
                                    const column<V> & input, timeseries_payload<R> &,
                                    timeseries_payload<R> & output) {
            const auto type = static_cast<aggregation_type>(aggregation.type);
            result_sink sink{output};
            auto & owner_of_point = owners[index];
            return for_each_partition(
                staged, keys, input, first_row, row_count,
                [&](infinite_partition & partition, auto begin, auto end) -> error_code {
                    if (gathers_nothing(aggregation)) return {};
                    if (begin != end) with_rows.insert(&partition);
                    auto & running = staged.state(partition, index);
                    const auto failed = begin != end
                                            ? infinite_window(sink, running, type, input, begin, end)
                                            : finalize_aggregation(sink, type, yvo::timespec{0, 0}, running);
                    if (failed) return failed;
                    owner_of_point.resize(output.time_offsets.size(), &partition);
                    return {};
                });
        },
        [&]<typename R>(timeseries_payload<R> & open_results, const timeseries_payload<R> & output) {
            insert_points(open_results, std::span<const std::chrono::nanoseconds>{output.time_offsets},
                          std::span<const R>{output.values});
        });
    if (failed) return failed;

    const auto shown = [&](infinite_partition * partition) {
        if (with_rows.contains(partition)) return true;
        for (const auto & [index, aggregation] : object.info.aggregations)
            if (!gathers_nothing(aggregation) && staged.state(*partition, index).index() != 0) return true;
        return false;
    };
    for (auto & [index, points] : owners) {
        std::visit([&](auto & p) { keep_points(p, points, shown); }, changes.points.at(index).payload);
        std::visit([&](auto & p) { keep_points(p, points, shown); }, changes.open.at(index));
    }
    staged.commit();
    return {};
}

} // namespace yvo::kernel
