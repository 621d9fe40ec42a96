#pragma once

// The window definition of an aggregated table, built from the table's schema
// record. That record lists, after its two leading numbers, the partition
// column indexes (its `durations`), the window and hop sizes, the source
// columns the window reads (its `partition_columns`) and the result columns
// with their aggregations (its `columns`).

#include "records/tables/ts_root.hpp"
#include "records/tables/window_info.hpp"

namespace yvo::kernel {

// Throws std::logic_error for a name without bytes but with a length.
window_info::column make_window_column(const column_mapping & mapping);

// Sizes are copied as they stand, of whichever form; where an index repeats,
// its first column or aggregation stays.
window_info make_window_info(const ts_aggregated & aggregated);

} // namespace yvo::kernel
