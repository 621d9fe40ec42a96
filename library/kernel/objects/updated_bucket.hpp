#pragma once

#include "query_results/columns/kernel_column.hpp"

#include "serialization/kernel/ts_column_index.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <variant>

namespace yvo::kernel {

// The column of one output column's bucket that an insert writes to.
struct updated_bucket
{
    std::variant<kernel::column<double>, kernel::column<std::int64_t>, kernel::column<yvo::timespec>,
                 kernel::column<yvo::slice>>
        column;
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
