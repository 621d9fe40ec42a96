#pragma once

// The pass over the output columns that the three window kinds share: for
// each aggregated column, in ascending index, find its input column and its
// open results (kernel error 7 when one is missing or the open results hold
// another kind than the column's type), let `walk` fill a fresh output
// payload of that kind from the input, order the output by time when the
// rows came in partitions, let `publish` pick what stays open, and keep both
// in the insertion's changes. The first failure ends the pass; the object
// and its table are not touched by it.

#include "errors/kernel_error.hpp"
#include "kernel/insertion/output_kind.hpp"
#include "kernel/insertion/window_changes.hpp"
#include "kernel/objects/payload_insertion.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "records/aggregation/window_object.hpp"

#include <boost/system/error_code.hpp>

#include <limits>
#include <variant>

namespace yvo::kernel {

// walk(index, aggregation, input column, open results, output) and
// publish(open results, output), both generic over the payload and input
// kinds; walk returns an error code.
template <typename Walk, typename Publish>
boost::system::error_code for_each_output_column(const window_object & object, inserted_columns & columns,
                                                 const row_keys & keys, window_changes & changes,
                                                 Walk && walk, Publish && publish)
{
    for (const auto & [index, aggregation] : object.info.aggregations) {
        const auto source = columns.columns.find(aggregation.source);
        const auto open = object.open_columns.find(index);
        if (source == columns.columns.end() || open == object.open_columns.end())
            return make_error_code(error::internal_error);

        const auto failed = with_output_payload(
            aggregation.column_type,
            [&]<typename R>(timeseries_payload<R> & output) -> boost::system::error_code {
                if (!std::holds_alternative<timeseries_payload<R>>(open->second))
                    return make_error_code(error::internal_error);
                timeseries_payload<R> open_results;
                open_results.shard_size = std::numeric_limits<std::int64_t>::max();
                const auto walked = std::visit(
                    [&](const auto & input) { return walk(index, aggregation, input, open_results, output); },
                    source->second);
                if (walked) return walked;
                if (!keys.empty() && !output.time_offsets.empty()) stable_sort(output);
                publish(open_results, output);
                changes.open.insert_or_assign(index, std::move(open_results));
                changes.points[index].payload = std::move(output);
                return {};
            });
        if (failed) return failed;
    }
    return {};
}

} // namespace yvo::kernel
