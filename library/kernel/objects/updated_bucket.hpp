#pragma once

#include "query_results/columns/kernel_column.hpp"

#include "serialization/kernel/ts_column_index.hpp"
#include "serialization/timeseries_payload.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <variant>

namespace yvo::kernel {

// The bucket of one output column that an insert writes to: its rows, with
// the results an insert retracts erased and the recomputed ones merged in.
struct updated_bucket
{
    std::variant<timeseries_payload<double>, timeseries_payload<std::int64_t>, timeseries_payload<yvo::timespec>,
                 timeseries_payload<yvo::slice>>
        payload;
};

using inserted_column = std::variant<kernel::column<double>, kernel::column<std::int64_t>,
                                     kernel::column<yvo::timespec>, kernel::column<yvo::slice>>;

// The inserted columns of the source table, by column index.
struct inserted_columns
{
    boost::container::flat_map<ts_column_index, inserted_column, std::less<ts_column_index>,
                               tbb::scalable_allocator<std::pair<ts_column_index, inserted_column>>>
        columns;
};

} // namespace yvo::kernel
