#pragma once

#include "kernel/objects/kernel_column.hpp"

#include "records/aggregation/values_tuple.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "records/tables/ts_column_index.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::kernel {

// The bucket of one output column that an insert writes to: its rows, with
// the results an insert retracts erased and the recomputed ones merged in.
struct updated_bucket
{
    std::variant<timeseries_payload<double>, timeseries_payload<std::int64_t>,
                 timeseries_payload<yvo::timespec>, timeseries_payload<yvo::slice>>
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

using updated_buckets = boost::container::flat_map<ts_column_index, updated_bucket>;

// The partition key of each inserted row, in row order (empty without
// partition columns).
using row_keys = std::vector<aggregation::values_tuple, tbb::scalable_allocator<aggregation::values_tuple>>;

} // namespace yvo::kernel
