#include "kernel/error.hpp"
#include "kernel/insertion/for_each_partition.hpp"
#include "kernel/insertion/output_kind.hpp"
#include "kernel/insertion/window_kernels.hpp"
#include "kernel/objects/payload_insertion.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "kernel/objects/window_object.hpp"

#include <chrono>
#include <span>

namespace yvo::kernel {

using boost::system::error_code;

// Every partition's running aggregate, after each run of its rows and, for
// the partitions without rows, as it stands, at time 0.
error_code infinite_window_object::do_table_insert(inserted_columns && columns, std::uint64_t first_row,
                                                   std::uint64_t row_count, const yvo::timespec &,
                                                   const row_keys & keys, updated_buckets & updated)
{
    for (const auto & [index, aggregation] : info.aggregations) {
        const auto source = columns.columns.find(aggregation.source);
        const auto bucket = updated.find(index);
        const auto open = open_columns.find(index);
        if (source == columns.columns.end() || bucket == updated.end() || open == open_columns.end())
            return make_error_code(error::internal_error);
        const auto type = static_cast<aggregation_type>(aggregation.type);

        const auto failed = with_output_payload(aggregation.result.type, [&]<typename R>(
                                                                             timeseries_payload<R> & output) {
            auto * open_results = std::get_if<timeseries_payload<R>>(&open->second);
            if (open_results == nullptr) return make_error_code(error::internal_error);
            result_sink sink{output};
            const error_code walked = std::visit(
                [&]<typename V>(const column<V> & input) {
                    return for_each_partition(
                        arena, partitions, keys, input, first_row, row_count,
                        [&](partition_info & partition, auto begin, auto end) -> error_code {
                            auto & running = partition.columns[index];
                            if (begin != end) return infinite_window(sink, running, type, input, begin, end);
                            if (running.index() == 0) return {};
                            return finalize_aggregation(sink, type, yvo::timespec{0, 0}, running);
                        });
                },
                source->second);
            if (walked) return walked;
            if (!keys.empty()) stable_sort(output);
            insert_points(*open_results, std::span<const std::chrono::nanoseconds>{output.time_offsets},
                          std::span<const R>{output.values});
            insert_payload(std::get<timeseries_payload<R>>(bucket->second.payload), std::move(output));
            return error_code{};
        });
        if (failed) return failed;
    }
    return {};
}

} // namespace yvo::kernel
