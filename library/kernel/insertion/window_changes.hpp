#pragma once

// What one insertion makes of a window object's table, computed before the
// object or the table changes: per output column, the points of the windows
// it computed (merged into the column's bucket) and those of the windows
// that stay open. An insertion that fails leaves both the object and its
// table as they were.

#include "kernel/objects/updated_bucket.hpp"
#include "records/aggregation/window_object.hpp"

namespace yvo::kernel {

struct window_changes
{
    updated_buckets points;
    open_column_map open;
};

// Retracts from `updated` one copy of every point that the object still
// holds open, puts the new open points in their place and merges the new
// points into the buckets. Every output column of the object must have a
// bucket of its kind in `updated` (checked before the insertion computes).
void apply_window_changes(window_object & object, window_changes && changes, updated_buckets & updated);

} // namespace yvo::kernel
