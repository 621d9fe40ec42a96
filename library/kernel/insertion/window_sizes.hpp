#pragma once

// Whether a window object's sizes can drive its windows: row windows count
// rows with a hop of at least one row, time windows span positive durations
// and hop by the calendar or by time, not both.
// Checked before an insertion changes anything.

#include "records/aggregation/window_object.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::kernel {

// Kernel error 7 when they cannot, after an error record saying which size
// is of the wrong kind.
boost::system::error_code check_window_sizes(const window_object & object);

} // namespace yvo::kernel
