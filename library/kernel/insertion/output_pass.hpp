#pragma once

// The pass over the output columns that the three window kinds share: for
// each aggregated column, in ascending index, find its input column, its
// updated bucket and its open results (kernel error 7 when one is missing or
// the open results hold another kind than the column's type), let `walk`
// fill a fresh output payload of that kind from the input, order the output
// by time when the rows came in partitions, let `publish` hand what stays
// open to the open results, and merge the output into the bucket. The first
// failure ends the pass; the columns before it keep their effects.

#include "errors/kernel_error.hpp"
#include "kernel/insertion/output_kind.hpp"
#include "kernel/objects/payload_insertion.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "records/aggregation/window_object.hpp"

#include <boost/system/error_code.hpp>

#include <variant>

namespace yvo::kernel {

// walk(index, aggregation, input column, open results, output) and
// publish(open results, output), both generic over the payload and input
// kinds; walk returns an error code.
template <typename Walk, typename Publish>
boost::system::error_code for_each_output_column(window_object & object, inserted_columns & columns,
                                                 updated_buckets & updated, const row_keys & keys, Walk && walk,
                                                 Publish && publish)
{
    for (const auto & [index, aggregation] : object.info.aggregations) {
        const auto source = columns.columns.find(aggregation.source);
        const auto bucket = updated.find(index);
        const auto open = object.open_columns.find(index);
        if (source == columns.columns.end() || bucket == updated.end() || open == object.open_columns.end())
            return make_error_code(error::internal_error);

        const auto failed = with_output_payload(
            aggregation.column_type, [&]<typename R>(timeseries_payload<R> & output) -> boost::system::error_code {
                auto * open_results = std::get_if<timeseries_payload<R>>(&open->second);
                if (open_results == nullptr) return make_error_code(error::internal_error);
                const auto walked = std::visit(
                    [&](const auto & input) { return walk(index, aggregation, input, *open_results, output); },
                    source->second);
                if (walked) return walked;
                if (!keys.empty() && !output.time_offsets.empty()) stable_sort(output);
                publish(*open_results, output);
                insert_payload(std::get<timeseries_payload<R>>(bucket->second.payload), std::move(output));
                return {};
            });
        if (failed) return failed;
    }
    return {};
}

} // namespace yvo::kernel
