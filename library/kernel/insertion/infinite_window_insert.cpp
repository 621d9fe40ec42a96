#include "errors/kernel_error.hpp"
#include "kernel/insertion/for_each_partition.hpp"
#include "kernel/insertion/output_pass.hpp"
#include "kernel/insertion/table_insert.hpp"
#include "kernel/insertion/window_kernels.hpp"
#include "kernel/objects/payload_insertion.hpp"
#include "kernel/objects/updated_bucket.hpp"

#include <chrono>
#include <span>

namespace yvo::kernel {

using boost::system::error_code;

// Every partition's running aggregate, after each run of its rows and, for
// the partitions without rows, as it stands, at time 0.
error_code insert_rows(infinite_window_object & object, inserted_columns && columns, std::uint64_t first_row,
                       std::uint64_t row_count, const yvo::timespec &, const row_keys & keys,
                       updated_buckets & updated)
{
    return for_each_output_column(
        object, columns, updated, keys,
        [&]<typename R, typename V>(ts_column_index index, const window_info::aggregation & aggregation,
                                    const column<V> & input, timeseries_payload<R> &,
                                    timeseries_payload<R> & output) {
            const auto type = static_cast<aggregation_type>(aggregation.type);
            result_sink sink{output};
            return for_each_partition(object.arena, object.partitions, keys, input, first_row, row_count,
                                      [&](infinite_window_object::partition_info & partition, auto begin, auto end) -> error_code {
                                          auto & running = partition.columns[index];
                                          if (begin != end)
                                              return infinite_window(sink, running, type, input, begin, end);
                                          if (running.index() == 0) return {};
                                          return finalize_aggregation(sink, type, yvo::timespec{0, 0}, running);
                                      });
        },
        [&]<typename R>(timeseries_payload<R> & open_results, const timeseries_payload<R> & output) {
            insert_points(open_results, std::span<const std::chrono::nanoseconds>{output.time_offsets},
                          std::span<const R>{output.values});
        });
}

} // namespace yvo::kernel
