#pragma once

// Whether a window object's sizes can drive its windows, refusing at least
// what CREATE AGGREGATED TABLE refuses (an object decoded from a stored
// definition, or built by hand, may never have met that check): row windows
// of at least one row with a hop of at least one row, time windows and hops
// of positive durations that hop by the calendar or by time, not both.
// Checked before an insertion changes anything.

#include "records/aggregation/window_object.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::kernel {

// Kernel error 7 when they cannot, after an error record saying which size
// is of the wrong kind.
boost::system::error_code check_window_sizes(const window_object & object);

} // namespace yvo::kernel
