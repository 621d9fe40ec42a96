#pragma once

// Turns a window's partial result into the final value of its aggregation and
// appends it, at the given time, to an output series: a bucket payload or a
// kernel column of blob or string bytes, int64, double or timestamps. Kinds
// never convert: a value the series cannot hold is an internal kernel error.

#include "kernel/objects/kernel_column.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "time/timespec.hpp"

#include <boost/system/error_code.hpp>

namespace yvo::kernel {

// Appends one time (nanoseconds since the epoch, not reduced by the target's
// base time) and one value, and returns success; otherwise returns the
// error of the final transform, or kernel error 7 for a value of another
// kind or a time whose nanoseconds overflow 64 bits, with the target
// unchanged. Throws std::bad_alloc when the target cannot grow.
template <typename Target>
boost::system::error_code finalize_aggregation(Target & target, aggregation_type type,
                                               const yvo::timespec & time,
                                               const aggregation::partial_result & result);

} // namespace yvo::kernel
